// The resource library's only source of its own: the pictures are added to it
// by qt_add_resources (see CMakeLists.txt and make_skin.cpp).
namespace dactyl::station {
int StationResourcesAnchor() { return 0; }
}  // namespace dactyl::station
