/*
 * Generates a repeatable simulated drive, one fix per second: speed eases toward a sine-shaped
 * target, the heading drifts by a sine-shaped turn, and the position advances by each second's
 * distance. Optional incidents override the speed and add jolts at set seconds. ToDdmm converts
 * decimal degrees to the recorders' ddmm.mmmm form.
 */
#include "samplecard/drive.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tavolix::samplecard {

// The sign applies to the whole result: -37.5 becomes -(37 × 100 + 0.5 × 60) = -3730.
double ToDdmm(double degrees) {
    const double sign = degrees < 0 ? -1.0 : 1.0;
    const double a = std::fabs(degrees);
    const double d = std::trunc(a);
    return sign * (d * 100.0 + (a - d) * 60.0);
}

std::vector<DriveSecond> SimulateDrive(const DriveStart& start, int seconds,
                                       const DriveIncidents& incidents) {
    using namespace std::chrono;
    std::vector<DriveSecond> out;
    double lat = start.lat, lon = start.lon;
    // seed sets the starting heading and the phases of the speed and turn waves, so the same seed
    // always gives the same drive.
    double heading = 0.6 + 0.3 * static_cast<double>(start.seed % 7); // radians
    double speed = 25.0;                                              // recordings start mid-drive
    const sys_seconds t0 = sys_days{year{start.year} / month{static_cast<unsigned>(start.month)} /
                                    day{static_cast<unsigned>(start.day)}} +
                           hours{start.hour} + minutes{start.minute} +
                           std::chrono::seconds{start.second};
    constexpr double kPi = 3.14159265358979323846;
    for (int i = 0; i < seconds; ++i) {
        // Speed follows a slow wave between about 20 and 70 km/h.
        const double target = 45.0 + 25.0 * std::sin(i / 9.0 + static_cast<double>(start.seed));
        // The change is held to +6 or -8 km/h per second: from 25 toward a target of 60, speed
        // becomes 31.
        double newSpeed = speed + std::clamp(target - speed, -8.0, 6.0);
        const double turn = 0.08 * std::sin(i / 5.0 + static_cast<double>(start.seed) * 1.7);
        DriveSecond s;
        // Braking covers seconds hardBrakingAt and hardBrakingAt + 1, replaces the eased speed and
        // never goes below 5 km/h.
        if (incidents.hardBrakingAt >= 0 && i >= incidents.hardBrakingAt &&
            i < incidents.hardBrakingAt + 2) {
            newSpeed = std::max(5.0, speed - 22.0); // about 0.6 g
        }
        if (i == incidents.collisionAt) {
            newSpeed = std::max(5.0, speed - 15.0);
            s.joltForward = -2.4;
            s.joltSide = 0.9;
        }
        // The stored fix holds the position at the start of the second; the position moves only
        // after it is stored.
        s.lat = lat;
        s.lon = lon;
        s.speedKmh = std::max(0.0, newSpeed);
        s.altitude = 40.0 + 15.0 * std::sin(i / 20.0);
        // Forward acceleration in g is the speed change over one second, km/h turned to m/s by
        // 3.6; sideways it is the speed times the turn rate.
        s.accelForward = (newSpeed - speed) / 3.6 / 9.81;
        s.accelSide = (s.speedKmh / 3.6) * turn / 9.81;
        const auto t = t0 + std::chrono::seconds{i};
        const auto dp = floor<days>(t);
        const year_month_day ymd{dp};
        const hh_mm_ss hms{t - dp};
        s.year = static_cast<int>(ymd.year());
        s.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
        s.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
        s.hour = static_cast<int>(hms.hours().count());
        s.minute = static_cast<int>(hms.minutes().count());
        s.second = static_cast<int>(hms.seconds().count());
        out.push_back(s);
        speed = newSpeed;
        heading += turn;
        // One second's travel in metres is turned into degrees, the longitude step scaled by
        // cos(lat) as meridians close in away from the equator.
        const double metres = s.speedKmh / 3.6;
        lat += metres * std::cos(heading) / 111320.0;
        lon += metres * std::sin(heading) / (111320.0 * std::cos(lat * kPi / 180.0));
    }
    return out;
}

} // namespace tavolix::samplecard
