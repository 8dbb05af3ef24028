#include "startup/session.h"

SessionRecord Session = {};
