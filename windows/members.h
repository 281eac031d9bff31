// casemont's class records and the handlers its registration list names.
#pragma once
#include "frame/host.h"
#include "frame/records.h"

// Own classes, each record beside its handlers.
extern ClassDefinition kWindowsMutexZKR;
extern ClassDefinition kWindowsTaskbarStateZKR;
extern ClassDefinition kWindowsShortCutZKR;
extern ClassDefinition kWindowsInternetShortcutZKR;
extern ClassDefinition kWindowsVolumeInformationZKR;

// folderitem
REALstring ShortPathZKR(REALfolderItem item);
REALstring LongPathZKR(REALfolderItem item);

// Window
uint32_t SetWindowMaskZKR(REALwindow w, REALpicture p, uint32_t redraw, uint32_t transparentColor);

// Graphics
int32_t HandleZKR(REALgraphics g);

// Global methods
uint32_t ExitWindowsZKR(int32_t mode);
int32_t  WindowsSystemMetricsZKR(int32_t what);
uint32_t IsWindows95ZKR();
uint32_t IsWindowsNTZKR();
uint32_t IsWindowsAdminUserZKR();
