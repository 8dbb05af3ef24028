#include "startup/session.h"

#include "base/bytes.h"

SessionRecord Session = {};

void resetSession() {
    fillBytes(&Session, 0, sizeof Session);
}
