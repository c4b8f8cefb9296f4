// The main window's repair of recordings a power cut left without their
// index: such rows are marked after a load, the repair is offered (the row's
// menu, and a question when one fails to open, once per recording) and runs
// on a worker; the repaired copy is then listed after its original and
// played. A recording repaired before offers its copy instead of a new one.
#include "app/main_window.h"
#include "repair/repair.h"
#include "settings/texts_window.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

namespace tavolix {

namespace {
// Set on the event-class cell of a row whose recording lost its index.
constexpr int kInterruptedRole = Qt::UserRole + 11;
const QColor kInterruptedColour(255, 176, 0); // amber: damaged, yet not lost

QString FromPath(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

// Only these can lose their index; other rows are never read for it.
bool MovOrMp4(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext == ".mov" || ext == ".mp4";
}
} // namespace

struct TfrmMain::RepairState {
    // The checks and the repair read files, so they run here; the window's
    // thread never waits for them. At the window's end they are told to stop
    // and the pool waits for them (before the window is gone: they post to it).
    QThreadPool pool;
    // The checks of the last load; answers of older loads are dropped.
    std::uint64_t checkGeneration = 0;
    std::shared_ptr<std::atomic<bool>> checkStop = std::make_shared<std::atomic<bool>>(false);
    bool checksRunning = false;
    // What the checks of the last load said, by path.
    struct Answer {
        bool interrupted = false;
        // The copy an earlier repair left beside an interrupted recording.
        std::optional<std::string> repairedCopy;
    };
    std::map<std::string, Answer> answers;
    // The recordings the user was asked about in this run: playback passes
    // over them later instead of asking again, also after a reload.
    std::set<std::string> asked;
    std::shared_ptr<std::atomic<bool>> repairCancel = std::make_shared<std::atomic<bool>>(false);
    bool repairing = false;

    ~RepairState() {
        checkStop->store(true);
        repairCancel->store(true);
        pool.waitForDone();
    }
};

namespace {
// A key's text in the current language, English when none is chosen.
QString TextOf(const TfrmMain& w, int key) {
    const QString text = w.LangText(key);
    return text.isEmpty() ? QString::fromStdString(w.gstlENG().Value(key)) : text;
}

QString FileNameOf(const std::string& path) {
    return QFileInfo(FromPath(path)).fileName();
}

// A status of words about a file: where the line is too short, the file's
// name is cut in its middle and the words stay whole; the hint holds it all.
void ShowStatus(QLabel* line, const QString& words, const QString& name,
                const QString& after = {}) {
    const QFontMetrics metrics = line->fontMetrics();
    const int room = line->width() - metrics.horizontalAdvance(words + " " + after);
    line->setText(words + " " + metrics.elidedText(name, Qt::ElideMiddle, std::max(room, 0)) +
                  after);
    line->setToolTip(words + " " + name + after);
}

bool AskYesNo(QWidget* over, const QString& question) {
    return QMessageBox::question(over, TfrmMain::kProgramName, question,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

// Playback still stands at `path`, whose opening failed: nothing else was
// opened or played since.
bool StandsAtFailed(const TfrmMain& w, const std::string& path) {
    const SequenceState state = w.playbackSequence.State();
    return w.playbackSequence.FrontFile() == path &&
           (state == SequenceState::Opening || state == SequenceState::Idle);
}

// What the checks find out about one recording; reads the file.
TfrmMain::RepairState::Answer CheckRecording(const std::string& path) {
    TfrmMain::RepairState::Answer answer;
    answer.interrupted = repair::IsInterrupted(path);
    if (answer.interrupted) {
        if (const auto copy = repair::ExistingRepairedCopy(path)) {
            answer.repairedCopy = copy->string();
        }
    }
    return answer;
}

int RowOfPath(const TfrmMain& w, const std::string& path) {
    for (int r = 0; r < w.GridRowCount(); ++r) {
        if (w.RowPath(r) == path) {
            return r;
        }
    }
    return -1;
}
} // namespace

void TfrmMain::BuildRepair() {
    repair_ = std::make_shared<RepairState>();
    repair_->pool.setMaxThreadCount(2);
    grdFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grdFiles, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { Guarded([&] { grdFilesContextMenu(pos); }); });
    ConfirmRepair = [this](const std::string& path) {
        return AskYesNo(this, TextOf(*this, kRepairQuestionKey) + "\n" + FromPath(path));
    };
}

void TfrmMain::StartInterruptionChecks(std::vector<std::string> rowPaths) {
    RepairState& state = *repair_;
    state.checkStop->store(true);
    state.checkStop = std::make_shared<std::atomic<bool>>(false);
    state.answers.clear();
    const std::uint64_t generation = ++state.checkGeneration;
    // Until the checks end, a failed open of a row waits for its answer.
    state.checksRunning = !rowPaths.empty();
    if (rowPaths.empty()) {
        return;
    }
    // Each answer is posted as it comes, so the rows are marked one by one.
    const auto answer = [this, generation](const std::string& path, RepairState::Answer found) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, path, found] {
                Guarded([&] {
                    if (generation != repair_->checkGeneration) {
                        return;
                    }
                    repair_->answers[path] = found;
                    if (!found.interrupted) {
                        return;
                    }
                    const int row = RowOfPath(*this, path);
                    if (QStandardItem* cell =
                            row < 0 ? nullptr : grdFilesModel->item(row, colType)) {
                        cell->setText(TextOf(*this, kInterruptedKey));
                        cell->setForeground(kInterruptedColour);
                        cell->setData(true, kInterruptedRole);
                    }
                });
            },
            Qt::QueuedConnection);
    };
    repair_->pool.start(
        [this, generation, paths = std::move(rowPaths), stop = state.checkStop, answer] {
            for (const std::string& path : paths) {
                if (!MovOrMp4(path)) {
                    continue;
                }
                if (stop->load()) {
                    return; // a newer load checks its own rows
                }
                answer(path, CheckRecording(path));
            }
            QMetaObject::invokeMethod(
                this,
                [this, generation] {
                    if (generation == repair_->checkGeneration) {
                        repair_->checksRunning = false;
                    }
                },
                Qt::QueuedConnection);
        });
}

bool TfrmMain::RowInterrupted(int row) const {
    const QStandardItem* cell = grdFilesModel->item(row, colType);
    return cell && cell->data(kInterruptedRole).toBool();
}

void TfrmMain::grdFilesContextMenu(const QPoint& pos) {
    const QModelIndex index = grdFiles->indexAt(pos);
    if (!index.isValid() || !RowInterrupted(index.row())) {
        // Other rows offer the exports.
        if (mnuClip) {
            mnuClip->popup(grdFiles->viewport()->mapToGlobal(pos));
        }
        return;
    }
    const std::string path = RowPath(index.row());
    if (mnuRow) {
        mnuRow->close();
    }
    mnuRow = new QMenu(this); // deletes itself when closed
    mnuRow->setObjectName("mnuRow");
    mnuRow->setAttribute(Qt::WA_DeleteOnClose);
    const auto known = repair_->answers.find(path);
    const std::optional<std::string> copy =
        known == repair_->answers.end() ? std::nullopt : known->second.repairedCopy;
    if (copy) {
        // Repaired before: its copy is offered, not a second one.
        QAction* play = mnuRow->addAction(TextOf(*this, kPlayRepairedCopyKey));
        play->setObjectName("actPlayRepairedCopy");
        connect(play, &QAction::triggered, this, [this, path, copy = *copy] {
            repair_->asked.insert(path);
            QMetaObject::invokeMethod(
                this, [this, copy] { Guarded([&] { prPlayRepairedCopy(copy); }); },
                Qt::QueuedConnection);
        });
    } else {
        QAction* repairAction = mnuRow->addAction(TextOf(*this, kRepairMenuKey));
        repairAction->setObjectName("actRepairRecording");
        repairAction->setEnabled(!repair_->repairing);
        connect(repairAction, &QAction::triggered, this, [this, path] {
            repair_->asked.insert(path);
            // The question comes once the menu has gone.
            QMetaObject::invokeMethod(
                this,
                [this, path] {
                    Guarded([&] {
                        if (ConfirmRepair && ConfirmRepair(path)) {
                            prRepairRecording(path);
                        }
                    });
                },
                Qt::QueuedConnection);
        });
    }
    mnuRow->popup(grdFiles->viewport()->mapToGlobal(pos));
}

bool TfrmMain::prOfferRepairOnOpenFailure(const std::string& path) {
    if (!repair_ || !MovOrMp4(path)) {
        return false;
    }
    const auto known = repair_->answers.find(path);
    if (known != repair_->answers.end()) {
        if (known->second.interrupted) {
            // Asked once the sequence's report is over, not inside it.
            QMetaObject::invokeMethod(
                this, [this, path] { Guarded([&] { prAskAboutInterrupted(path); }); },
                Qt::QueuedConnection);
        }
        return known->second.interrupted;
    }
    if (!repair_->checksRunning) {
        return false; // not listed: a plain failure
    }
    // The load's checks have not come to this row yet: this file is checked
    // now, and the offer or the plain failure follows the answer.
    const std::uint64_t generation = repair_->checkGeneration;
    repair_->pool.start([this, path, generation] {
        RepairState::Answer found = CheckRecording(path);
        QMetaObject::invokeMethod(
            this,
            [this, path, generation, found = std::move(found)] {
                Guarded([&] {
                    if (generation != repair_->checkGeneration) {
                        return;
                    }
                    repair_->answers[path] = found;
                    // Another recording may be playing by now.
                    if (StandsAtFailed(*this, path)) {
                        playFrontOpenFailed();
                    }
                });
            },
            Qt::QueuedConnection);
    });
    return true;
}

void TfrmMain::prAskAboutInterrupted(const std::string& path) {
    // Only while playback still stands at the recording that failed.
    if (!StandsAtFailed(*this, path)) {
        return;
    }
    const auto known = repair_->answers.find(path);
    if (known == repair_->answers.end() || !known->second.interrupted) {
        return;
    }
    const std::optional<std::string> copy = known->second.repairedCopy;
    // A question that cannot be acted on now (another repair runs) waits
    // for the next time.
    if (!repair_->asked.contains(path) && (copy || !repair_->repairing)) {
        repair_->asked.insert(path);
        if (copy) {
            if (AskYesNo(this, TextOf(*this, kRepairedCopyThereKey) + "\n" + FromPath(path))) {
                prPlayRepairedCopy(*copy);
                return;
            }
        } else if (ConfirmRepair && ConfirmRepair(path)) {
            prRepairRecording(path);
            return;
        }
    }
    // Passed over, as a recording that plays to its end: on to the next one.
    if (StandsAtFailed(*this, path)) {
        ShowStatus(lblMessage, TextOf(*this, kPassedOverKey), FileNameOf(path));
        playbackSequence.NextClicked();
    }
}

void TfrmMain::prPlayRepairedCopy(const std::string& copy) {
    const int row = RowOfPath(*this, copy);
    if (row >= 0) {
        // As a double click on its row.
        grdFilesTVCellDblClick(row);
        return;
    }
    // A recording opened on its own: its copy is opened the same way.
    frmMediaSelect->rdoOpenFile->setChecked(true);
    frmMediaSelect->edtOpenFile->setText(FromPath(copy));
    prLoadCatalogueFromDialog();
}

void TfrmMain::prRepairRecording(const std::string& path) {
    RepairState& state = *repair_;
    if (state.repairing) {
        return;
    }
    state.repairing = true;
    state.repairCancel = std::make_shared<std::atomic<bool>>(false);
    const auto showPercent = [this, name = FileNameOf(path)](int percent) {
        ShowStatus(lblMessage, TextOf(*this, kRepairingKey), name,
                   " " + QString::number(percent) + "%");
    };
    showPercent(0);
    state.pool.start([this, path, cancel = state.repairCancel, showPercent] {
        repair::RepairOptions options;
        options.cancel = cancel.get();
        int shown = 0;
        options.progress = [this, &shown, showPercent](double fraction) {
            const int percent = std::clamp(static_cast<int>(fraction * 100), 0, 100);
            if (percent != shown) {
                shown = percent;
                QMetaObject::invokeMethod(
                    this, [showPercent, percent] { showPercent(percent); }, Qt::QueuedConnection);
            }
        };
        repair::RepairOutcome outcome = repair::RepairRecording(path, options);
        QMetaObject::invokeMethod(
            this,
            [this, path, outcome = std::move(outcome)] {
                Guarded([&] {
                    repair_->repairing = false;
                    lblMessage->clear();
                    lblMessage->setToolTip(QString());
                    if (!outcome.repaired) {
                        if (outcome.cancelled) {
                            return;
                        }
                        ShowStatus(lblMessage, TextOf(*this, kRepairFailedKey), FileNameOf(path));
                        if (Env().showMessage) {
                            Env().showMessage(
                                TextOf(*this, repair::RepairFailureTextKey(outcome.failure)));
                        }
                        return;
                    }
                    // The copy is listed, dated and read like any recording:
                    // the source the user loaded is loaded again.
                    const std::string output = outcome.output.string();
                    if (frmMediaSelect->rdoOpenFile->isChecked()) {
                        frmMediaSelect->edtOpenFile->setText(FromPath(output));
                    }
                    prLoadCatalogueFromDialog();
                    // The copy plays once the load has listed it.
                    playbackSequence.RecordingRepaired(output);
                    ShowStatus(lblMessage, TextOf(*this, kRepairedKey), FileNameOf(output));
                });
            },
            Qt::QueuedConnection);
    });
}

} // namespace tavolix
