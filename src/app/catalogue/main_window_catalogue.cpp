// The main window's media source and catalogue: the load behind the media
// button, the grid's rows, and the reaction when the catalogue's drive goes.
#include "app/main_window.h"
#include "catalogue/event_class.h"
#include "catalogue/listing.h"
#include "catalogue/listing_job.h"
#include "platform/drive_events_linux.h"
#include "platform/file_ops.h"

#include <QFile>
#include <QHeaderView>
#include <QLocale>
#include <QThread>
#include <array>

namespace tavolix {

namespace {
// The path of a row's file, byte for byte (names need not be UTF-8).
constexpr int kPathRole = Qt::UserRole + 10;

using Alignments = std::array<Qt::Alignment, TfrmMain::kColumnCount>;

// The alignment of each column's cells, as its header item holds it.
Alignments ColumnAlignments(const QStandardItemModel& model) {
    Alignments align{};
    for (int c = 0; c < TfrmMain::kColumnCount; ++c) {
        const QStandardItem* header = model.horizontalHeaderItem(c);
        const QVariant a = header ? header->data(Qt::UserRole + 1) : QVariant();
        align[static_cast<std::size_t>(c)] =
            a.isValid() ? Qt::Alignment(a.toInt()) : Qt::AlignLeft | Qt::AlignVCenter;
    }
    return align;
}

// The cells of rows; runs on the listing's thread (the items belong to no
// model yet).
GridCells MakeGridCells(const std::vector<TFileData>& rows, const Alignments& align) {
    GridCells out;
    out.columns = TfrmMain::kColumnCount;
    out.cells.resize(rows.size() * static_cast<std::size_t>(out.columns));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const TFileData& row = rows[r];
        const auto put = [&](int column, const std::string& text) -> QStandardItem& {
            auto item = std::make_unique<QStandardItem>(
                QString::fromUtf8(text.data(), qsizetype(text.size())));
            item->setEditable(false);
            item->setTextAlignment(align[static_cast<std::size_t>(column)]);
            QStandardItem& placed = *item;
            out.cells[r * static_cast<std::size_t>(out.columns) +
                      static_cast<std::size_t>(column)] = std::move(item);
            return placed;
        };
        put(TfrmMain::colFileName, row.FileName);
        put(TfrmMain::colDateTime, row.sDateTime);
        put(TfrmMain::colSize, row.sFileSize);
        put(TfrmMain::colType, row.sType);
        put(TfrmMain::colDir, row.Dir)
            .setData(QByteArray(row.Dir.data(), qsizetype(row.Dir.size())), kPathRole);
    }
    return out;
}

// Hands the cells to the model's rows from `first` on (the rows exist).
void PutCells(QStandardItemModel& model, int first, GridCells& cells) {
    const int rows = cells.Rows();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cells.columns; ++c) {
            auto& cell = cells.cells[static_cast<std::size_t>(r * cells.columns + c)];
            if (cell) {
                model.setItem(first + r, c, cell.release()); // the model owns it
            }
        }
    }
}

// The listing's end made ready for the window, on the listing's thread: the
// grid's new model is filled there and handed to the window's thread.
FinishedListing PrepareFinishedListing(CatalogueListing listing, const Alignments& align,
                                       QThread* windowThread) {
    FinishedListing f;
    f.model = listing.model;
    const int rows = static_cast<int>(listing.rows.size());
    f.grid.reset(new QStandardItemModel(rows, TfrmMain::kColumnCount)); // owned by f
    GridCells cells = MakeGridCells(listing.rows, align);
    PutCells(*f.grid, 0, cells);
    f.grid->moveToThread(windowThread);
    f.paths.reserve(listing.rows.size());
    for (const TFileData& row : listing.rows) {
        f.paths.push_back(row.Dir);
    }
    // Copied here: on the window's thread 15,000 paths take milliseconds.
    f.pathsToCheck = f.paths;
    f.finalRowOfFound.assign(listing.rows.size(), -1);
    for (std::size_t k = 0; k < listing.foundIndex.size(); ++k) {
        if (listing.foundIndex[k] < f.finalRowOfFound.size()) {
            f.finalRowOfFound[listing.foundIndex[k]] = static_cast<int>(k);
        }
    }
    std::vector<TripRecording> tripRows;
    tripRows.reserve(listing.rows.size());
    for (const TFileData& row : listing.rows) {
        tripRows.push_back(
            TripRecordingOf(row, listing.model,
                            RecordingClassOfKey(EventClassKey(row.FileName, FolderOf(row.Dir)))));
    }
    // The rows' joins by their file times are found here, not on the window's thread.
    f.trips.Reset(std::move(tripRows));
    f.entries = TelemetryCatalogue::Prepare(std::move(listing.rows));
    return f;
}
} // namespace

void TfrmMain::BuildMediaSource() {
    MediaSelectHost host;
    host.langTable = [this] { return TableFor(gstlTables, gstrDefaultLang); };
    host.sdDriveLetter = &gstrSDDriveLetter;
    host.folder = &gstrFolder;
    host.config = &Config();
    host.showMessage = [this](const QString& text) {
        if (Env().showMessage) {
            Env().showMessage(text);
        }
    };
    host.guarded = [this](const std::function<void()>& body) { Guarded(body); };
    host.mainWindow = this;
    frmMediaSelect = std::make_unique<TfrmMediaSelect>(std::move(host), nullptr);
    frmMediaSelect->setWindowModality(Qt::ApplicationModal);
    // Readings end on the readers' threads; the window takes it up on its own.
    arrFileData.SetFinishedListener([this](int index, uint64_t generation, EntryState) {
        QMetaObject::invokeMethod(
            this,
            [this, index, generation] {
                Guarded([&] { TelemetryEntryFinished(index, generation); });
            },
            Qt::QueuedConnection);
    });
    UseDriveServices(std::make_shared<LinuxDriveSystem>(), std::make_shared<LinuxDriveEvents>());

    connect(btnOpenFolder, &QToolButton::clicked, this,
            [this] { Guarded([this] { btnOpenFolderClick(); }); });
    connect(grdFiles, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        Guarded([this, index] { grdFilesTVCellDblClick(index.row()); });
    });
    BuildRepair();
}

void TfrmMain::UseDriveServices(std::shared_ptr<IDriveSystem> system,
                                std::shared_ptr<IDriveEvents> events) {
    driveSystem = std::move(system);
    frmMediaSelect->UseDrives(driveSystem);
    driveEvents = std::move(events);
    TfrmMediaSelect* dialog = frmMediaSelect.get();
    driveEvents->Subscribe([dialog](const DriveEvent& e) { dialog->OnDriveEvent(e); });
    driveEvents->Subscribe([this](const DriveEvent& e) {
        if (e.kind == DriveEventKind::DriveRemoved || e.kind == DriveEventKind::MediaRemoved) {
            Guarded([this, &e] { LMDShellNotifyDriveRemove(e.root); });
        }
    });
}

void TfrmMain::StopCatalogueWorkers() {
    // Told to stop, the readers end within a block's read; the window does
    // not wait for that.
    dataThreads.RequestStop();
    retiredThreads.Retire(std::move(dataThreads));
    dataThreads = TelemetryWorkers{};
}

void TfrmMain::RequestTelemetryRead(const std::string& path) {
    if (!dataThreads.onDemand) {
        // A catalogue made without a load (a single entry added later).
        dataThreads.onDemand = std::make_unique<TelemetryOnDemandReader>(
            arrFileData, gstrModel, std::filesystem::path(gstrExePath + "temp"));
        WatchTelemetryProgress();
    }
    dataThreads.onDemand->Request(path);
}

std::string TfrmMain::LastTelemetryError() const {
    return dataThreads.onDemand ? dataThreads.onDemand->LastError() : std::string();
}

void TfrmMain::WatchTelemetryProgress() {
    // Called on the reading thread: the window hears of it later, on its own.
    dataThreads.onDemand->SetProgress([this](int64_t done, int64_t total) {
        QMetaObject::invokeMethod(
            this, [this, done, total] { prShowTelemetryProgress(done, total); },
            Qt::QueuedConnection);
    });
    dataThreads.onDemand->SetDone([this](const std::string& path, bool) {
        // Also a recording that could not be read: the wait for it is over.
        QMetaObject::invokeMethod(
            this, [this, path] { Guarded([&] { playbackSequence.TelemetryReady(path); }); },
            Qt::QueuedConnection);
    });
}

void TfrmMain::TelemetryEntryFinished(int index, std::uint64_t generation) {
    if (generation != arrFileData.Generation()) {
        return;
    }
    prTripReadingFinished(index);
    // Only the recording being played matters here; the others' arrays are
    // not copied for nothing every time a background reading ends.
    const std::string& file = playbackSequence.FrontFile();
    if (!playbackSequence.TelemetryPending() || arrFileData.FindFileDataIndex(file) != index ||
        arrFileData.State(index) != EntryState::Complete) {
        return;
    }
    playbackSequence.TelemetryReady(file);
}

void TfrmMain::EmptyCatalogueGrid() {
    ShowGridModel(new QStandardItemModel(0, kColumnCount)); // owned by the grid
}

void TfrmMain::ShowGridModel(QStandardItemModel* next) {
    QStandardItemModel* const shown = grdFilesModel;
    next->setParent(grdFiles);
    int widths[kColumnCount];
    bool hidden[kColumnCount];
    for (int c = 0; c < kColumnCount; ++c) {
        if (const QStandardItem* header = shown->horizontalHeaderItem(c)) {
            next->setHorizontalHeaderItem(c, header->clone());
        }
        widths[c] = grdFiles->columnWidth(c);
        hidden[c] = grdFiles->isColumnHidden(c);
    }
    QItemSelectionModel* const shownSelection = grdFiles->selectionModel();
    grdFilesModel = next;
    grdFiles->setModel(next);
    delete shownSelection; // the view made it for the model it let go of
    for (int c = 0; c < kColumnCount; ++c) {
        grdFiles->setColumnWidth(c, widths[c]);
        grdFiles->setColumnHidden(c, hidden[c]);
    }
    prWatchGridForMarks();
    // Nothing refers to the old model any more and it has no events to
    // take: without a thread of its own it may go on any.
    shown->setParent(nullptr);
    shown->moveToThread(nullptr);
    retiredThreads.Retire(std::unique_ptr<QStandardItemModel>(shown));
}

void TfrmMain::FillCatalogueGrid(GridCells rows) {
    const int first = grdFilesModel->rowCount();
    const int n = rows.Rows();
    if (n == 0) {
        return;
    }
    // One insertion and one change notice for the whole batch: the view lays
    // out once instead of once per row.
    grdFilesModel->insertRows(first, n);
    const bool blocked = grdFilesModel->blockSignals(true);
    PutCells(*grdFilesModel, first, rows);
    grdFilesModel->blockSignals(blocked);
    emit grdFilesModel->dataChanged(grdFilesModel->index(first, 0),
                                    grdFilesModel->index(first + n - 1, kColumnCount - 1));
}

std::string TfrmMain::RowPath(int row) const {
    const QStandardItem* item = grdFilesModel->item(row, colDir);
    if (!item) {
        return {};
    }
    const QByteArray bytes = item->data(kPathRole).toByteArray();
    return bytes.toStdString();
}

void TfrmMain::FocusCatalogueRow(int row) {
    if (row < 0 || row >= grdFilesModel->rowCount()) {
        return;
    }
    const QModelIndex index = grdFilesModel->index(row, colFileName);
    grdFiles->setCurrentIndex(index);
    grdFiles->selectRow(row);
    grdFiles->scrollTo(index);
}

void TfrmMain::StartCatalogueWorkers(std::vector<std::string> rowPaths) {
    // A reader made for a file opened while the rows came in goes first.
    StopCatalogueWorkers();
    if (rowPaths.empty()) {
        return;
    }
    WorkerSettings settings;
    settings.rowPaths = std::move(rowPaths);
    settings.model = gstrModel;
    settings.traceFolder = std::filesystem::path(gstrExePath + "temp");
    dataThreads = StartTelemetryWorkers(arrFileData, settings);
    WatchTelemetryProgress();
}

void TfrmMain::btnOpenFolderClick() {
    if (!started_) {
        WhenStarted([this] { btnOpenFolderClick(); });
        return;
    }
    if (!frmMediaSelect->ShowModal()) {
        return;
    }
    Route().NewCatalogue(Map());
    prResetTrips(TripBook{});
    if (onStopPlayerAndWait) {
        onStopPlayerAndWait();
    }
    // The listing and the readers of the rows being replaced end by
    // themselves, publishing nothing.
    StopCatalogueListing();
    StopCatalogueWorkers();
    EmptyCatalogueGrid();

    const auto trimmed = [](QLineEdit* e) {
        return QFile::encodeName(e->text().trimmed()).toStdString();
    };
    if (frmMediaSelect->rdoDisk->isChecked() || frmMediaSelect->rdoOpenFolder->isChecked()) {
        arrFileData.Replace({});
        if (frmMediaSelect->rdoDisk->isChecked()) {
            gstrSDDriveLetter =
                QFile::encodeName(frmMediaSelect->cboDrive->currentText()).toStdString();
            pnlDriveLetter->setText(frmMediaSelect->cboDrive->currentText());
        } else {
            pnlDriveLetter->setText(QString());
            gstrSDDriveLetter = trimmed(frmMediaSelect->edtOpenFolder);
        }
        StartCatalogueListing(CatalogueListingJob::Source::Folder, gstrSDDriveLetter);
        return;
    }
    pnlDriveLetter->setText(QString());
    const std::string path = trimmed(frmMediaSelect->edtOpenFile);
    lblDirFile->setText(QFile::decodeName(path.c_str()));
    if (path.empty()) {
        return;
    }
    arrFileData.Replace({});
    gstrSDDriveLetter = FolderOf(path);
    StartCatalogueListing(CatalogueListingJob::Source::File, path);
}

void TfrmMain::StartCatalogueListing(CatalogueListingJob::Source source, const std::string& path) {
    // The listing runs on its own thread: what it needs of the window is
    // copied here.
    ListingOptions options;
    options.model = gstrModel;
    if (const TLangTable* table = TableFor(gstlTables, gstrDefaultLang)) {
        options.text = [table = *table](int key) { return table.Value(key); };
    }
    options.groupSeparator = QLocale::system().groupSeparator().toStdString();
    const Alignments align = ColumnAlignments(*grdFilesModel);
    QThread* const windowThread = thread();

    const std::uint64_t generation = ++listingGeneration_;
    // Each answer is made ready on the listing's thread and taken up on the
    // window's, only while its listing is the last one started.
    const auto post = [this, generation](auto answer) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, answer = std::move(answer)]() mutable {
                if (generation == listingGeneration_) {
                    Guarded([&] { answer(); });
                }
            },
            Qt::QueuedConnection);
    };
    CatalogueListingJob::Handlers handlers;
    handlers.rows = [this, post, align](std::vector<TFileData> rows) {
        auto cells = std::make_shared<GridCells>(MakeGridCells(rows, align));
        post([this, cells] { FillCatalogueGrid(std::move(*cells)); });
    };
    handlers.done = [this, post, align, windowThread](CatalogueListing listing) {
        auto finished = std::make_shared<FinishedListing>(
            PrepareFinishedListing(std::move(listing), align, windowThread));
        post([this, finished] { FinishCatalogueListing(std::move(*finished)); });
    };
    handlers.failed = [this, post](std::string message) {
        post([this, message] {
            retiredThreads.Retire(std::move(listingJob_));
            if (Env().showError) {
                Env().showError(QString::fromStdString(message));
            }
        });
    };
    // The scratch folder is emptied before a load reads anything.
    const std::filesystem::path scratch = gstrExePath + "temp/";
    listingJob_ = std::make_unique<CatalogueListingJob>(
        source, path, std::move(options), std::move(handlers), CatalogueListingJob::Batching{},
        [scratch] { prDeleteFiles(scratch, "*.*"); });
}

void TfrmMain::StopCatalogueListing() {
    ++listingGeneration_;
    if (listingJob_) {
        listingJob_->RequestStop();
        retiredThreads.Retire(std::move(listingJob_));
    }
}

void TfrmMain::FinishCatalogueListing(FinishedListing finished) {
    // Its thread is ending; the reaper joins it.
    retiredThreads.Retire(std::move(listingJob_));
    gstrModel = finished.model;

    // The rows came in the order found, dated with the model known then: the
    // grid takes the model made in display order, and the focused row stays
    // focused in it.
    const int focusedFound = FocusedRow();
    const int focused = focusedFound >= 0 && static_cast<std::size_t>(focusedFound) <
                                                 finished.finalRowOfFound.size()
                            ? finished.finalRowOfFound[static_cast<std::size_t>(focusedFound)]
                            : -1;
    ShowGridModel(finished.grid.release());
    FocusCatalogueRow(focused);

    arrFileData.ReplaceWith(std::move(finished.entries));
    prResetTrips(std::move(finished.trips));
    StartCatalogueWorkers(std::move(finished.paths));
    StartInterruptionChecks(std::move(finished.pathsToCheck));
    playbackSequence.CatalogueLoaded();
}

void TfrmMain::LMDShellNotifyDriveRemove(const std::string& root) {
    if (pnlDriveLetter->text() != QString::fromStdString(root)) {
        return;
    }
    if (onStopPlayerAndWait) {
        onStopPlayerAndWait();
    }
    trkBar->SetSelEnd(0);
    trkBar->SetPositionSilently(0);
    StopCatalogueListing();
    StopCatalogueWorkers();
    EmptyCatalogueGrid();
    arrFileData.Replace({});
    prResetTrips(TripBook{});
    pnlDriveLetter->setText(QString());
    if (onClearSensorGraph) {
        onClearSensorGraph();
    }
    const QString zero = QLocale::system().toString(0.0, 'f', 3);
    lblLR->setText(zero);
    lblFR->setText(zero);
    lblUD->setText(zero);
}

void TfrmMain::grdFilesTVCellDblClick(int row) {
    FocusCatalogueRow(row);
    prOpenFocusedRow(false);
}

} // namespace tavolix
