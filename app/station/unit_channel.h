#pragma once
// How a station and its unit's process find each other. The unit reports
// on a descriptor of its own, so that nothing a device library prints on
// standard output can be taken for a report or swallow one; it is told the
// station's process id, so that it runs only as a station's unit and ends
// with its station.
namespace tavrix {

// The unit's end of its report pipe.
inline constexpr int unitReportDescriptor = 3;
// Windows, where a unit cannot be given a descriptor by number: names the
// value of the inherited handle of its end.
inline constexpr char unitReportHandleVariable[] = "TAVRIX_UNIT_REPORT";
// Windows: names the value of the inherited handle of the pipe on which the
// station passes its stops on, one byte each (the stop's number). A unit
// takes no stop from the console, whose Ctrl-Break reaches every process.
inline constexpr char unitStopHandleVariable[] = "TAVRIX_UNIT_STOPS";
// Names the station's process id in a unit's environment.
inline constexpr char stationProcessVariable[] = "TAVRIX_STATION_PID";

}  // namespace tavrix
