#pragma once
#include "Qge/QgeMods/qfile.h"

// The host-file device "tw00": files through the graphics library's file
// table as it stood when the device started (later redirections of that
// table do not reach it). Host paths go through the platform's path hook.
extern const QfileDevice gQtwFileDevice;

int qtwFileSystemInitialize();
int qtwFileSystemShutdown();
