#include "tests/usb/usb_bed_fixture.h"
