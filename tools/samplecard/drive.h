#pragma once
// A simulated drive: one fix per second along a moving route with changing
// speed, and the G-sensor motion that goes with it.
#include <cstdint>
#include <vector>

namespace tavolix::samplecard {

struct DriveSecond {
    double lat = 0; // decimal degrees
    double lon = 0; // decimal degrees
    double speedKmh = 0;
    double altitude = 0; // metres
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    double accelForward = 0; // g
    double accelSide = 0;    // g
    // A jolt within this second, on one sample only (g): a collision.
    double joltForward = 0;
    double joltSide = 0;
};

struct DriveStart {
    double lat = 37.5665;
    double lon = 126.9780;
    int year = 2023, month = 4, day = 1, hour = 12, minute = 30, second = 0;
    unsigned seed = 1;
};

// What happens on the way, at these seconds of the drive (-1: nothing): a
// hard braking that sheds 22 km/h a second for two seconds, and a collision
// that jolts the car and costs it 15 km/h.
struct DriveIncidents {
    int hardBrakingAt = -1;
    int collisionAt = -1;
};

std::vector<DriveSecond> SimulateDrive(const DriveStart& start, int seconds,
                                       const DriveIncidents& incidents = {});

// Decimal degrees to the recorders' degrees x 100 + minutes (ddmm.mmmm).
double ToDdmm(double degrees);

} // namespace tavolix::samplecard
