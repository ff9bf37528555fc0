#include "DataProvider/SceneDataProvider.h"

namespace mirel::tm {

SceneDataProvider::~SceneDataProvider() = default;
SceneDataIterator::~SceneDataIterator() = default;
SceneDataWindow::~SceneDataWindow() = default;

}  // namespace mirel::tm
