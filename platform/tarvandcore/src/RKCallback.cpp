/*
 * Defines construction and destruction of callbacks, each keeping its argument record in itsArgs.
 */
#include "tarvandcore/RKCallback.h"

RKCallbackArgs::RKCallbackArgs() = default;
RKCallbackArgs::~RKCallbackArgs() = default;

RKCallback::RKCallback(RKCallbackArgs* args) : itsArgs(args) {}
RKCallback::~RKCallback() = default;
