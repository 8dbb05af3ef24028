#include "runtime/session.h"

SessionRecord Session = {};
