#pragma once

#include <QException>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

// Results of work done on other threads, handed to an object on its own thread.
//
// Everything here receives a finished future through a QFutureWatcher that the receiving
// object (the context) owns, never through QFuture::then: with Qt 6.4 a continuation attached
// while a pool thread finishes the future can run twice, the second time with a moved-from
// promise. A watcher is told of the finish by a queued event on the context's thread, once,
// and dies with the context, so nothing is delivered to an object that is gone.
namespace Platform {

namespace WorkerResultsDetail {

template<class R>
struct Flattened
{
    using Value = R;
    static constexpr bool isFuture = false;
};
template<class V>
struct Flattened<QFuture<V>>
{
    using Value = V;
    static constexpr bool isFuture = true;
};

// Settles a promise with the outcome of a finished future: its value, else its error; a
// future that ended without either (cancelled) cancels the promise's future too.
template<class V>
void settleFrom(QPromise<V> &promise, QFuture<V> done)
{
    try {
        done.waitForFinished(); // throws the future's error
        if constexpr (std::is_void_v<V>) {
            if (done.isCanceled())
                promise.future().cancel();
        } else {
            if (done.resultCount() == 0)
                promise.future().cancel();
            else
                promise.addResult(done.result());
        }
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
}

} // namespace WorkerResultsDetail

// Calls `next(finished future)` on the thread of `context` once `future` has finished, and
// gives a future of what `next` returns: its value; a future that it returns is followed to
// its end; what it throws becomes the error. `next` runs at most once, and never once the
// context is gone; the future given then ends cancelled. Call on the context's thread.
template<class T, class F>
auto whenFinished(QObject *context, const QFuture<T> &future, F next)
{
    using Returned = std::invoke_result_t<F &, QFuture<T>>;
    using Flat = WorkerResultsDetail::Flattened<Returned>;
    using Value = typename Flat::Value;
    auto promise = std::make_shared<QPromise<Value>>();
    promise->start();
    QFuture<Value> result = promise->future();
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, context, promise, next = std::move(next)]() mutable {
                         (void)context; // used only when `next` gives a future
                         watcher->deleteLater();
                         const QFuture<T> done = watcher->future();
                         try {
                             if constexpr (Flat::isFuture) {
                                 whenFinished(context, next(done), [promise](QFuture<Value> inner) {
                                     WorkerResultsDetail::settleFrom(*promise, inner);
                                 });
                                 return;
                             } else if constexpr (std::is_void_v<Value>) {
                                 next(done);
                             } else {
                                 promise->addResult(next(done));
                             }
                         } catch (...) {
                             promise->setException(std::current_exception());
                         }
                         promise->finish();
                     });
    watcher->setFuture(future);
    return result;
}

// Runs `job()` on `pool` and calls `receive(value)` with what it returned on the thread of
// `context` (or `receive()` for a job without a value). `receive` runs at most once, and not
// when the job threw or the context went first. Gives a future of what `receive` returns;
// it holds the job's error when the job threw, and ends cancelled when the context went first.
// Call on the context's thread.
template<class Job, class Receive>
auto runAndDeliver(QObject *context, QThreadPool *pool, Job job, Receive receive)
{
    using Value = std::invoke_result_t<Job &>;
    return whenFinished(context, QtConcurrent::run(pool, std::move(job)),
                        [receive = std::move(receive)](QFuture<Value> done) mutable {
                            done.waitForFinished(); // throws the job's error
                            if (done.isCanceled() && done.resultCount() == 0)
                                throw QException(); // ended without a value
                            if constexpr (std::is_void_v<Value>)
                                return receive();
                            else
                                return receive(done.result());
                        });
}

} // namespace Platform
