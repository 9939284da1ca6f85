// The USB device, as the rest of the firmware sees it.
#pragma once

// Detach from the host (before a reset that must not look like an unplugged drive).
void usb_disconnect();
