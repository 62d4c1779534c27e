/*
 * Raises the dataset model's error. The constructor copies the component's Name when the error is
 * made, so ComponentName stays readable after the component itself is gone; DatabaseErrorFmt hands
 * its list to FormatV as a span.
 */
#include "platform/db/DBError.h"

EDatabaseError::EDatabaseError(std::string Message, const TComponent* Component)
    : Exception(std::move(Message)),
      FComponent(Component),
      FComponentName(Component != nullptr ? Component->Name() : std::string()) {}

void DatabaseError(std::string_view Message, const TComponent* Component) {
  throw EDatabaseError(std::string(Message), Component);
}

void DatabaseErrorFmt(std::string_view Fmt, std::initializer_list<FormatArg> Args,
                      const TComponent* Component) {
  throw EDatabaseError(FormatV(Fmt, std::span<const FormatArg>(Args.begin(), Args.size())), Component);
}
