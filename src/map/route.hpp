#pragma once
// Route finding over every exit of a map.

namespace map {

class RouteGraph {};

}  // namespace map
