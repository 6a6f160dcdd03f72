#include "platform/qt/qt_worker_loop.h"

namespace brim {

QtWorkerLoop::QtWorkerLoop(const QString& name) : loop_(std::make_unique<QtMainLoop>(&thread_)) {
    thread_.setObjectName(name);
    // The loop's objects belong to the worker, so they go there, as its event loop ends.
    QObject::connect(&thread_, &QThread::finished, &thread_, [this] { loop_.reset(); }, Qt::DirectConnection);
    thread_.start();
}

QtWorkerLoop::~QtWorkerLoop() {
    thread_.quit();
    thread_.wait();
}

}  // namespace brim
