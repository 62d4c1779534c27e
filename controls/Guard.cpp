/*
 * Abort raises EAbort, and GuardedCall runs the work and sends any exception that escapes it to
 * HandleCurrentException. QueueCall posts a GuardedCall through Qt's queued invocation.
 */
#include "controls/Guard.h"

#include <QMetaObject>
#include <QObject>
#include <exception>

#include "controls/Services.h"
#include "platform/SysUtils.h"

void Abort() {
  throw EAbort();
}

void HandleCurrentException() noexcept {
  try {
    // Rethrowing the exception in flight lets the catch clauses below sort it by type.
    throw;
  } catch (const EAbort&) {
    // The silent abort: nothing to show.
  } catch (const Exception& error) {
    ExceptionService().HandleException(error);
  } catch (const std::exception& error) {
    ExceptionService().HandleException(Exception(error.what()));
  } catch (...) {
    ExceptionService().HandleException(Exception(kUnknownExceptionText));
  }
}

bool GuardedCall(const std::function<void()>& work) noexcept {
  try {
    work();
    return true;
  } catch (...) {
    HandleCurrentException();
    return false;
  }
}

void QueueCall(QObject* context, std::function<void()> work) {
  QMetaObject::invokeMethod(
      context, [work = std::move(work)] { GuardedCall(work); }, Qt::QueuedConnection);
}
