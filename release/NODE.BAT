@echo off
rem NODE.BAT - a door-only BOPSLATE node on DOSBox's emulated modem, in a loop:
rem answer a call, give the caller a guest DOOR.SYS, run the door, hang up, again.
rem Options after NODE go to PICKUP (dosbox.conf starts NODE /W:60).
rem To stop: Esc while PICKUP waits, or create STOP.NOW in this folder (from
rem Linux too): the node stops after the call, or when the wait runs out.
rem Another COM port: serialN=modem in dosbox.conf, NODEPORT here, line 1 of GUEST.SYS.
set NODEPORT=1
set vORTaLiX=C:\
if not exist NODE1\NUL md NODE1
:wait
rem DOSBox keeps a cache of the folder: without RESCAN it misses files made outside.
rescan > NUL
if exist STOP.NOW goto stop
PICKUP /C:%NODEPORT% %1 %2 %3 %4
if errorlevel 4 goto end
if errorlevel 3 goto end
if errorlevel 2 goto nomodem
if errorlevel 1 goto wait
copy GUEST.SYS NODE1\DOOR.SYS > NUL
BOPSLATE /N1
PICKUP /H /C:%NODEPORT%
goto wait
:nomodem
echo NODE: no modem on COM%NODEPORT%. Set serial%NODEPORT%=modem listenport:2323 in dosbox.conf.
goto end
:stop
del STOP.NOW
echo NODE: stopped (STOP.NOW).
:end
