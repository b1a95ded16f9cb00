// What a controller made by a scene factory implements to receive the application's registry
// and take its services from it.
#pragma once

#include <memory>

namespace quiven {

class Container;

class Injectable {
public:
    virtual ~Injectable() = default;
    virtual void inject(const std::shared_ptr<Container>& container) = 0;
};

}  // namespace quiven
