// The program's one inflater record. Nothing in inflate/ refers to it by
// name: its users (the resource block, the password template, every entry)
// hand it to inflateStream in turn.
#include "inflate/inflate.h"

Inflater ProgramInflater;
