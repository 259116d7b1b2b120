#pragma once
// A monotonic millisecond clock in the manner of the multimedia timer: whole
// milliseconds, returned as a double. Tests may replace the source.

using PlatformClockSource = double (*)();

// Milliseconds from an arbitrary fixed origin, whole numbers only.
double platformTimeMs();

// Replaces the clock for every thread; nullptr restores the system clock.
void setPlatformClockSource(PlatformClockSource source);

// The system clock's milliseconds, whatever source platformTimeMs has: for
// limits on real waiting time.
double platformSystemTimeMs();
