/*
 * Each id stays 0 until its register function stores what RegisterWindowMessage returns for its
 * text, so a comparison made before then tests against 0.
 */
#include "device_io/main_messages.h"

#include "platform/win/window.h"

UINT showMessage = 0;
UINT updateToolMessage = 0;
UINT lightControlBroadcastMessage = 0;
UINT lightControlRequestMessage = 0;

void RegisterShowMessage() { showMessage = RegisterWindowMessage(kShowMessageText); }

void RegisterOutsideMessages() {
    updateToolMessage = RegisterWindowMessage(kUpdateToolMessageText);
    lightControlBroadcastMessage = RegisterWindowMessage(kLightControlBroadcastMessageText);
    lightControlRequestMessage = RegisterWindowMessage(kLightControlRequestMessageText);
}
