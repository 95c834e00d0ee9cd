// The hooks the product carries for its tests, named in one place: what a
// test may set or call that a user never meets (or meets only as an
// expert's variable), and the helper here that wraps each.  A new hook
// gets a line here, and the product's own use of it stays the only one.
//
// Contract:
//  - In the serial layer (serial/serial_ports.h), for in-process tests:
//      Ports::useDriver(driver)      a stand-in for the terminal driver
//                                    (serial/line_driver.h): one that
//                                    drops a setting, a rate, or stalls;
//      Ports::lookAtSettingsEvery(d) how often a capture's reads look at
//                                    the line's settings (20 ms);
//      Ports::setSysRoot(folder)     the folder standing in for / where an
//                                    adapter's sysfs is read
//                                    (support/fake_adapter.h dresses one).
//  - In the environment of a program run (support/run_program.h sets the
//    first four; the engine reads them all at its start):
//      kUiVar      RTE_UI=headless: no window, the transcript on stdout;
//      kScriptVar  RTE_SCRIPT: the script a run follows ("-": stdin);
//      kTraceVar   RTE_TRACE: the call trace's file, the tests' oracle;
//      kCom1Var, kCom2Var  RTE_COM1/RTE_COM2: the devices behind COM1 and
//                  COM2 (pseudo-terminals in the tests; the suite's own
//                  default names devices that cannot exist);
//      kPortIoVar, kPortIoDevVar  RTE_PORTIO (emulate, hw) and
//                  RTE_PORTIO_DEV: the I/O-port backend, and the file hw
//                  writes (a plain file in the tests, never /dev/port);
//      kSysRootVar RTE_SYSROOT: as setSysRoot(), for a whole program.
//  - The script's `wait MS PATTERN` waits for a line of the transcript or
//    of the call trace; a test that has acted appends `# TEXT` to the
//    trace (BackgroundRun::mark()) for a `wait ... ^# TEXT$` to go on.
//  - The window backend's panels carry the X property kInputSignProperty
//    (ui/qt/input_sign.h): 0 while the input guard drops input, 1 once it
//    takes it again; support/xvfb.h reads and awaits it.
//  - The tests' own program `sortides` (tests/programs/) is built only
//    for the suite, with every way a run can end.
#pragma once

#include <string_view>

namespace rte::test {

inline constexpr std::string_view kUiVar = "RTE_UI";
inline constexpr std::string_view kScriptVar = "RTE_SCRIPT";
inline constexpr std::string_view kTraceVar = "RTE_TRACE";
inline constexpr std::string_view kCom1Var = "RTE_COM1";
inline constexpr std::string_view kCom2Var = "RTE_COM2";
inline constexpr std::string_view kPortIoVar = "RTE_PORTIO";
inline constexpr std::string_view kPortIoDevVar = "RTE_PORTIO_DEV";
inline constexpr std::string_view kSysRootVar = "RTE_SYSROOT";
inline constexpr std::string_view kInputSignProperty = "_RTE_TAKES_INPUT";

}  // namespace rte::test
