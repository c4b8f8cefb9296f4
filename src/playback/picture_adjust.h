#pragma once
// The picture strip's arithmetic: the adjustment values of the three sliders
// and their number texts, the filter descriptions handed to the player, the
// zoom's crop origin under the mouse and the full view's bounds.
#include <string>

namespace tavolix {

// Slider positions of the neutral picture.
inline constexpr int kNeutralBright = 0;
inline constexpr int kNeutralSat = 10;
inline constexpr int kNeutralHue = 0;

// Where the pointer goes when zoom turns on: from the button strip to over the video.
inline constexpr int kZoomPointerDx = -250;
inline constexpr int kZoomPointerDy = 230;

// A 32-bit adjustment value widened and written in the general form with up
// to 15 significant digits: 0.5 gives "0.5", 0.1f gives "0.100000001490116".
// Values below 0.00001 and from 1E15 up use the exponent form ("1E-6").
// `decimalSeparator` replaces the point.
std::string AdjustNumberText(float value, char decimalSeparator = '.');

float BrightnessValue(int trkBrightPosition); // position / 10
float SaturationValue(int trkSatPosition);    // position / 10, 1.0 is neutral
float HueValue(int trkHuePosition);           // position / 100 * pi, radians

// What one slider change hands to the player.
struct PictureAdjustment {
    float brightness = 0, saturation = 1, hue = 0;
    std::string filterText;    // "hue=b=" + brightness
    std::string saturationArg; // argument of the "s" command to "hue"
    std::string hueArg;        // argument of the "H" command to "hue"
};
PictureAdjustment ComputePictureAdjustment(int bright, int sat, int hue,
                                           char decimalSeparator = '.');

inline constexpr const char* kMirrorFilter = "hflip";

// The crop origin in source pixels for the mouse at (x, y) over the video
// (700 x 393): Trunc((x - 131) * 2.44), Trunc((y - 73) * 2.44), toward zero.
struct CropOrigin {
    int x = 0, y = 0;
    bool operator==(const CropOrigin&) const = default;
};
CropOrigin ZoomCropOrigin(int mouseX, int mouseY);
// "crop=1/3*in_w:1/3*in_h:X:Y" for the mouse at (x, y).
std::string ZoomFilterText(int mouseX, int mouseY);

// Left, top, width and height of a panel.
struct PanelBounds {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const PanelBounds&) const = default;
};
// The video's bounds in the full view: from (0, 70) to the screen's width
// and its height less 70.
PanelBounds FullViewBounds(int screenWidth, int screenHeight);

} // namespace tavolix
