#pragma once
// What the main window's media source and catalogue part needs to declare
// its fields: the catalogue with its listing and workers, the media dialog,
// the drives, and the grid's cells made off the window's thread.
#include "app/catalogue/media_select.h"
#include "catalogue/listing_job.h"
#include "platform/drive_events.h"
#include "platform/drives.h"
#include "telemetry/catalogue.h"
#include "telemetry/trip.h"
#include "telemetry/workers.h"

#include <QObject>
#include <QStandardItem>
#include <QStandardItemModel>
#include <memory>
#include <string>
#include <vector>

namespace tavolix {

// Cells of catalogue rows for the grid, made where the rows are listed; the
// window's thread only puts them in. Row after row, `columns` cells each,
// null where a column stays empty.
struct GridCells {
    int columns = 0;
    std::vector<std::unique_ptr<QStandardItem>> cells;
    int Rows() const { return columns > 0 ? static_cast<int>(cells.size()) / columns : 0; }
};

// Deletes a QObject on its own thread, whichever thread lets it go.
struct DeleteLater {
    void operator()(QObject* object) const {
        if (object) {
            object->deleteLater();
        }
    }
};

// A listing at its end, made ready for the window on the listing's thread:
// the grid's model in display order, the rows for the catalogue, and what
// the window needs to move from the rows as found to the final ones.
struct FinishedListing {
    std::string model; // the recorder model of the rows without their own
    TelemetryCatalogue::Prepared entries;
    std::unique_ptr<QStandardItemModel, DeleteLater> grid; // lives on the window's thread
    std::vector<std::string> paths;                        // each row's file, in display order
    std::vector<std::string> pathsToCheck;                 // the same, for the repair's checks
    std::vector<int> finalRowOfFound;                      // row k of the rows as found
    TripBook trips;                                        // the rows' trips, none read
};

} // namespace tavolix
