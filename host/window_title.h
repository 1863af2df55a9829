// The texts of the window title.
#pragma once

constexpr const char* versionText = "0.15d";
// The window is created with this title; the machine adds its name later.
constexpr const char* windowClassName = "Korvalith v0.15d";
constexpr const char* machineTitlePart = " - \"Союз-Неон ПК-11/16\"";
constexpr const char* trappedTitlePart = " - [MMB or LWin+M to untrap mouse]";
