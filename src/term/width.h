// The width of the terminal a descriptor is on, read fresh at every call,
// so that a resize shows from the next line drawn.
#ifndef TOVRENNA_TERM_WIDTH_H_
#define TOVRENNA_TERM_WIDTH_H_

namespace tovrenna {

/// The columns of the terminal on `fd`; 0 when `fd` is no terminal or the
/// terminal does not know its size (a fresh pseudo-terminal says 0 until
/// someone sets it). One ioctl, no state.
int TerminalColumns(int fd);

}  // namespace tovrenna

#endif  // TOVRENNA_TERM_WIDTH_H_
