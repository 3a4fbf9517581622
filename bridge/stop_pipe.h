// How a bridge is stopped: SIGINT and SIGTERM write to a pipe that its wait watches, so that it
// ends between two steps, never in the middle of writing the panel's picture.
#pragma once

namespace epd_bridge {

// Sets the handlers; the descriptor to wait on, readable once a stopping signal came (-1 when
// no pipe can be had).
int StopPipe();
// Whether a stopping signal came.
bool StopRequested();

}  // namespace epd_bridge
