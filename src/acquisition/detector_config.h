#pragma once
// Configuring one detector as its switch goes on or off.

// mode 1 configures the detector AddressZelk names and switches its high
// voltage on; any other value switches it off. The settings are those shown
// in the high-voltage and discriminator controls at the moment of the call.
void SETSENSORS(int mode);
