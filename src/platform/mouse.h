#pragma once

namespace tavolix {

// True while the primary mouse button is held. The window system already
// swaps buttons for left-handed users, so "primary" is Qt's left button.
bool IsPrimaryMouseButtonDown();

} // namespace tavolix
