#pragma once
// The Win32 base types, window handles and messages of the platform runtime.
#include "platform/win/types.h"
#include "platform/win/window.h"
