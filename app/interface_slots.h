#pragma once
// The interface's slots that only the program on top can fill: what the menu pages read of
// folders below them in the layer order.

namespace varnel {

// The System page's memory-stick folder comes from the save store.
void install_interface_slots();

}  // namespace varnel
