// The speed unit: its text beside the speed display, and the click on it
// that goes round km/h, mi/h and knots.
#include "app/main_window.h"
#include "playback/telemetry_display.h"
#include "player/ff_player.h"

namespace tavolix {

namespace {
constexpr int kSpeedUnitCount = 3;
const char* const kSpeedUnitTexts[kSpeedUnitCount] = {"km/h", "mi/h", "knots"};
} // namespace

void TfrmMain::prShowSpeedUnit() {
    // Another code keeps the designed text.
    if (gintSpeedUnit >= 0 && gintSpeedUnit < kSpeedUnitCount) {
        lblSpeedUnit->setText(kSpeedUnitTexts[gintSpeedUnit]);
    }
    // The map's legend, colours and the trip's summary follow the unit.
    Map().SetSpeedUnit(gintSpeedUnit);
    prShowTripSummary();
}

void TfrmMain::lblSpeedUnitClick() {
    const bool known = gintSpeedUnit >= 0 && gintSpeedUnit < kSpeedUnitCount;
    const int next = known ? (gintSpeedUnit + 1) % kSpeedUnitCount : 0;
    // Stored first, as every setting is at the moment it changes; a file
    // that cannot be written leaves the unit as it was.
    ini_.WriteInteger(conf::kSpeedSection, conf::kSpeedKey, next);
    gintSpeedUnit = next;
    prShowSpeedUnit();

    // The speed on display turns into the new unit at once, from the sample
    // it came from, rather than at the next whole second of playback.
    if (!FCurrentEntry || playFront->PlayState() == PlayState::psStop ||
        !HasTelemetryExtension(playbackSequence.FrontFile())) {
        return;
    }
    const std::int64_t s = shownSample_;
    const auto& gps = FCurrentEntry->arrGPSDATA;
    if (s < 0 || s >= static_cast<std::int64_t>(gps.size())) {
        return;
    }
    if (const auto shown = ShownSpeed(gps[static_cast<std::size_t>(s)].usSpeed, gintSpeedUnit)) {
        lblKMH->setText(QString::fromStdString(SpeedLedText(*shown)));
    }
    prShowSpeedOrigin(s);
}

} // namespace tavolix
