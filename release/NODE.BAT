@echo off
rem NODE.BAT - a door-only BOPSLATE node on DOSBox's emulated modem, in a loop:
rem answer a call, give the caller a guest DOOR.SYS, run the door, hang up, again.
rem   call NODE.BAT [n] [PICKUP options]      n: the node number, 1 if none
rem dosbox.conf starts node 1 (call NODE.BAT 1). Node 2 is a copy of dosbox.conf
rem with its own listenport that says call NODE.BAT 2. Node n uses NODEn\ (its
rem DOOR.SYS and LINE.BAT), BOPSLATE /Nn and its log NODEn.LOG; the door logs
rem every call in BOPSLATE.LOG. Options after n go to PICKUP (default /W:60).
rem To stop: Esc while PICKUP waits, or create STOPn.NOW in this folder (node n
rem stops and removes it) or STOP.NOW (every node stops; delete it before you
rem start them again). A node stops after its call, or when PICKUP's wait ends.
rem Another COM port: serialN=modem in dosbox.conf, NODEPORT here, GUEST.SYS.
set NODE=%1
if "%NODE%"=="" set NODE=1
set NODEPORT=1
set vORTaLiX=C:\
if not exist NODE%NODE%\NUL md NODE%NODE%
:wait
rem DOSBox keeps a cache of the folder: without RESCAN it misses files made outside.
rescan > NUL
if exist STOP.NOW goto stopall
if exist STOP%NODE%.NOW goto stop
rem A clean screen in plain colours: the door's last screen goes.
cls
PICKUP /C:%NODEPORT% /W:60 /L:NODE%NODE%.LOG /V:NODE%NODE%\LINE.BAT %2 %3 %4 %5
if errorlevel 4 goto end
if errorlevel 3 goto end
rem 2: no modem (PICKUP said why in NODE%NODE%.LOG and waited); 1: no call.
if errorlevel 1 goto wait
copy GUEST.SYS NODE%NODE%\DOOR.SYS > NUL
set CHARSET=
call NODE%NODE%\LINE.BAT
BOPSLATE /N%NODE% /L %CHARSET%
PICKUP /H /C:%NODEPORT% /L:NODE%NODE%.LOG
goto wait
:stop
del STOP%NODE%.NOW
echo NODE %NODE%: stopped (STOP%NODE%.NOW).
goto end
:stopall
echo NODE %NODE%: stopped (STOP.NOW stops every node; delete it to start again).
:end
