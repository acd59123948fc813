#pragma once
// Configuring one detector as its switch goes on or off.

#include <string>

#include "platform/activex.h"  // HRESULT

// mode 1 configures the detector AddressZelk names and switches its high
// voltage on; any other value switches it off. The settings are those shown
// in the high-voltage and discriminator controls at the moment of the call.
// Every step is sent whatever the earlier ones gave; returns the first
// failing status (negative), *failed_step naming its step ("ENAB_HV",
// "open", ...), or S_OK.
HRESULT SETSENSORS(int mode, std::string* failed_step = nullptr);
