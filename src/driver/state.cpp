#include "driver/state.h"

#include "console/catalog.h"
#include "console/console.h"
#include "console/status.h"
#include "colmap/colmap.h"
#include "driver/dispatch.h"
#include "driver/driver.h"
#include "driver/errors.h"
#include "model/model.h"
#include "model/profile.h"
#include "model/services.h"
#include "reader/reader.h"
#include "writer/writer.h"

void reset_all_state() {
    // Files first (they may be the run's temporary files), then every
    // subsystem's globals, then the heap blocks the run left behind.
    driver_reset();
    writer_reset();
    colmap_reset();
    reader_reset();
    profile_reset();
    model_reset();
    dispatch_reset();
    catalog_reset();
    status_reset();
    console_reset();
    errors_reset();
    tr_release_all();
}
