#include "inflate/inflate.h"

Inflater ProgramInflater;
