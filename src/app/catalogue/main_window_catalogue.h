#pragma once
// What the main window's media source and catalogue part needs to declare
// its fields: the catalogue with its workers, the media dialog, the drives.
#include "app/catalogue/media_select.h"
#include "platform/drive_events.h"
#include "platform/drives.h"
#include "telemetry/catalogue.h"
#include "telemetry/workers.h"

#include <memory>
