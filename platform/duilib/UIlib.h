#pragma once
// The UI library in one include. Code written against it may use the DuiLib names unqualified.
#include "platform/duilib/UIBase.h"
#include "platform/duilib/UIBuilder.h"
#include "platform/duilib/UIContainer.h"
#include "platform/duilib/UIControl.h"
#include "platform/duilib/UIControls.h"
#include "platform/duilib/UIList.h"
#include "platform/duilib/UIManager.h"
#include "platform/duilib/UIMenuCmd.h"
#include "platform/duilib/UIRender.h"
#include "platform/duilib/UIResource.h"
#include "platform/duilib/UIDialogs.h"
#include "platform/duilib/UIMenu.h"
#include "platform/duilib/UITray.h"
#include "platform/duilib/UIWin32.h"
#include "platform/duilib/UIWindow.h"

using namespace DuiLib;
