#include "packet/WinpcapPacketInterface.h"
#include "trace/TraceRun.h"

std::unique_ptr<IRawPacketInterface> makeCapturePacketInterface() { return std::make_unique<WinpcapPacketInterface>(); }
