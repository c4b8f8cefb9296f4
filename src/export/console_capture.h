#pragma once
// A console program run on a thread of its own: its standard output and error
// are captured through a pipe and reported, with its end, on the thread that
// created the runner, which the worker waits for at each report.
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavolix {

using TSpecificInstanceThreadComplete = std::function<void(QObject* sender, int internalNumber)>;
using TSpecificInstanceThreadData =
    std::function<void(QObject* sender, int internalNumber, const std::string& data)>;

class TRunConsoleAndCaptureThread : public QObject {
    Q_OBJECT
public:
    // Starts the worker at once. The runner belongs to itself: it goes after
    // the end event has returned (on the creating thread's event loop), so
    // the pointer returned is only for identifying it in the events. The
    // creating thread must run an event loop for the events to be delivered.
    //
    // `commandLine` is the program to start (a path, not searched for) and
    // `arguments` its arguments, handed over as they are, with no command
    // interpreter between. `parameters` is the command as a line of text, kept
    // for showing. With no program nothing is started; the end event still runs.
    static TRunConsoleAndCaptureThread*
    Create(int internalNumber, std::string commandLine, std::vector<std::string> arguments,
           std::string parameters, TSpecificInstanceThreadComplete onComplete,
           TSpecificInstanceThreadData onCurrentData, TSpecificInstanceThreadData onAllData);

    ~TRunConsoleAndCaptureThread() override;

    // Asks the worker to stop: the program is ended and no output event follows;
    // the end event still runs.
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }

    const int InternalNumber;
    const std::string CommandLine;
    const std::string Parameters;
    const std::vector<std::string> Arguments;

private:
    TRunConsoleAndCaptureThread(int internalNumber, std::string commandLine,
                                std::vector<std::string> arguments, std::string parameters,
                                TSpecificInstanceThreadComplete onComplete,
                                TSpecificInstanceThreadData onCurrentData,
                                TSpecificInstanceThreadData onAllData);
    void Execute();
    void Capture();
    // Runs `call` on the creating thread and waits for it to return.
    void Synchronize(const std::function<void()>& call);
    Q_INVOKABLE void RunPendingCall();

    // Touched by the worker only; the events get them while the worker waits.
    std::string Data;
    std::string AllData;

    const TSpecificInstanceThreadComplete fSpecificInstanceThreadComplete;
    const TSpecificInstanceThreadData fCurrentDataEvent;
    const TSpecificInstanceThreadData fAllDataEvent;

    std::atomic<bool> terminated_{false};
    std::mutex callMutex_;
    std::condition_variable callDone_;
    const std::function<void()>* pendingCall_ = nullptr;
    bool callFinished_ = false;
    std::exception_ptr callError_;
    bool abandoned_ = false;
    std::thread worker_;
};

} // namespace tavolix
