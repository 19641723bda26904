// version.h — the release's version, written in this one place: the programs show it, and
// scripts/package reads it from here for the release folder's name and FILE_ID.DIZ.
#pragma once

constexpr char ReleaseVersion[] = "1.1.0";
