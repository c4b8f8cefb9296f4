#pragma once
// Telemetry records of a catalogued recording: one GPS fix per second and the
// raw three-axis G-sensor samples with their graph series.
#include <cstdint>
#include <string>
#include <vector>

namespace tavolix {

struct TGPSDATA {
    double dwLat = 0;     // decimal degrees, millionths, ties to even
    double dwLon = 0;     // decimal degrees, millionths, ties to even
    double lAltitude = 0; // whole number, negative stored as 0
    int32_t usSpeed = 0;  // recorder's unit
    double sUTC = 0;      // days since 1899-12-30, fraction = time of day
    uint8_t byDirection = 0;
    uint8_t byValid = 0;
    uint8_t byVersion = 0;
    uint8_t byReserved = 0;
    int32_t wHour = 0;
    int32_t wMinute = 0;
    int32_t wSecond = 0;
    int32_t wYear = 0;
    int32_t wMonth = 0;
    int32_t wDay = 0;

    bool operator==(const TGPSDATA&) const = default;
};

struct TGSensorData {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    int32_t min = 0;
    int32_t sec = 0;
    double dX = 0; // filled by the graph drawing, not by the readers
    double dY = 0;
    double dZ = 0;

    bool operator==(const TGSensorData&) const = default;
};

struct TFileData {
    std::string FileName;
    std::string sDateTime;
    std::string sFileSize;
    std::string Duration;
    std::string Dir; // full path: the key of the entry
    std::string sType;
    // The model this recording was detected as when it was listed; empty when
    // its structure did not decide (it is then read as the first row's model).
    std::string sModel;
    std::vector<std::string> arrGPSTime;
    std::vector<TGPSDATA> arrGPSDATA; // record i belongs to second i
    std::vector<TGSensorData> arrGSENDATA;
    std::vector<TGSensorData> arrGSENGraph;
    bool bProcessing = false;
    bool bComplete = false;
};

// The part of an entry that a reader replaces. sensorCount is the sample count
// the reader reports for this entry (what the display indexes the samples with).
struct TelemetryArrays {
    std::vector<TGPSDATA> gps;
    std::vector<TGSensorData> gsensor;
    std::vector<TGSensorData> graph;
    int32_t sensorCount = 0;
};

} // namespace tavolix
