// The main window's media source and catalogue: the load behind the media
// button, the grid's rows, and the reaction when the catalogue's drive goes.
#include "app/main_window.h"
#include "catalogue/listing.h"
#include "platform/drive_events_linux.h"
#include "platform/file_ops.h"

#include <QFile>
#include <QHeaderView>
#include <QLocale>

namespace tavolix {

namespace {
// The path of a row's file, byte for byte (names need not be UTF-8).
constexpr int kPathRole = Qt::UserRole + 10;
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
    grdFilesModel->removeRows(0, grdFilesModel->rowCount());
}

void TfrmMain::FillCatalogueGrid(const std::vector<TFileData>& rows) {
    const int first = grdFilesModel->rowCount();
    const int n = static_cast<int>(rows.size());
    if (n == 0) {
        return;
    }
    // One insertion and one change notice for the whole batch: the view lays
    // out once instead of once per row.
    grdFilesModel->insertRows(first, n);
    Qt::Alignment align[kColumnCount];
    for (int c = 0; c < kColumnCount; ++c) {
        const QStandardItem* header = grdFilesModel->horizontalHeaderItem(c);
        const QVariant a = header ? header->data(Qt::UserRole + 1) : QVariant();
        align[c] = a.isValid() ? Qt::Alignment(a.toInt()) : Qt::AlignLeft | Qt::AlignVCenter;
    }
    const auto cell = [&](int column, const std::string& text) {
        auto* item = new QStandardItem(QString::fromUtf8(text.data(), qsizetype(text.size())));
        item->setEditable(false);
        item->setTextAlignment(align[column]);
        return item;
    };
    const bool blocked = grdFilesModel->blockSignals(true);
    for (int i = 0; i < n; ++i) {
        const TFileData& r = rows[static_cast<size_t>(i)];
        const int row = first + i;
        grdFilesModel->setItem(row, colFileName, cell(colFileName, r.FileName));
        grdFilesModel->setItem(row, colDateTime, cell(colDateTime, r.sDateTime));
        grdFilesModel->setItem(row, colSize, cell(colSize, r.sFileSize));
        grdFilesModel->setItem(row, colType, cell(colType, r.sType));
        QStandardItem* dir = cell(colDir, r.Dir);
        dir->setData(QByteArray(r.Dir.data(), qsizetype(r.Dir.size())), kPathRole);
        grdFilesModel->setItem(row, colDir, dir);
    }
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

void TfrmMain::StartCatalogueWorkers() {
    const int rows = grdFilesModel->rowCount();
    if (rows < 1) {
        return;
    }
    WorkerSettings settings;
    settings.rowPaths.reserve(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        settings.rowPaths.push_back(RowPath(r));
    }
    settings.model = gstrModel;
    settings.traceFolder = std::filesystem::path(gstrExePath + "temp");
    dataThreads = StartTelemetryWorkers(arrFileData, settings);
    WatchTelemetryProgress();
}

void TfrmMain::btnOpenFolderClick() {
    if (!frmMediaSelect->ShowModal()) {
        return;
    }
    Route().NewCatalogue(Map());
    if (onStopPlayerAndWait) {
        onStopPlayerAndWait();
    }
    // The readers of the rows being replaced end by themselves, publishing nothing.
    StopCatalogueWorkers();
    EmptyCatalogueGrid();

    ListingOptions options;
    options.model = gstrModel;
    options.text = [this](int key) { return LangText(key).toStdString(); };
    options.groupSeparator = QLocale::system().groupSeparator().toStdString();
    const auto trimmed = [](QLineEdit* e) {
        return QFile::encodeName(e->text().trimmed()).toStdString();
    };

    CatalogueListing listing;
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
        listing = ListFolderCatalogue(gstrSDDriveLetter, options);
        gstrModel = listing.model;
    } else {
        pnlDriveLetter->setText(QString());
        const std::string path = trimmed(frmMediaSelect->edtOpenFile);
        lblDirFile->setText(QFile::decodeName(path.c_str()));
        if (path.empty()) {
            return;
        }
        arrFileData.Replace({});
        gstrSDDriveLetter = FolderOf(path);
        listing = ListSingleFile(path, options);
        gstrModel = listing.model;
    }
    FillCatalogueGrid(listing.rows);
    arrFileData.Replace(std::move(listing.rows));

    prDeleteFiles(gstrExePath + "temp/", "*.*");
    StartCatalogueWorkers();
    StartInterruptionChecks();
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
    StopCatalogueWorkers();
    EmptyCatalogueGrid();
    arrFileData.Replace({});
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
