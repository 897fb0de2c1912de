// Stand-in for the network plug-in binding, which is developed separately;
// this file goes away when that lands.
#include "backend/device/transport_binding.h"

namespace velmo {

int LoadNetLib() {
    return 1;
}

}  // namespace velmo
