// dsz's own Ymodem receiver (ymodem_receive.h) on the port, within the
// limits and the stop signals of a transfer, into the staging directory.
#pragma once

#include <functional>
#include <string>

#include "dsz/run_lrzsz.h"

namespace dsz {

// The run as lrzsz's would be told (run_lrzsz.h): each file of the batch in
// the report, named as it lies in `staging`, closed when it arrived whole;
// an exit status of 0 when the sender ended the batch. Messages go to `say`.
LrzszRun receive_ymodem(const LrzszLine& line, const std::string& staging, bool streaming,
                        const std::function<void(const std::string&)>& say);

}  // namespace dsz
