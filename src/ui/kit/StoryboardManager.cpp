/*
 * Holds the scene factories in one map keyed by storyboard and scene, and runs the matching one
 * for each request. Registration must come before the request, which otherwise logs an error and
 * yields null.
 */
#include "ui/kit/StoryboardManager.h"

#include "foundation/logger/Logger.h"
#include "ui/kit/WindowController.h"

#include <map>
#include <utility>

namespace quiven {

namespace {

std::map<std::pair<StoryboardName, SceneIdentifier>, StoryboardManager::Factory>& sceneFactories()
{
    // Made at the first call, so it exists however early a scene is registered.
    static std::map<std::pair<StoryboardName, SceneIdentifier>, StoryboardManager::Factory> factories;
    return factories;
}

}  // namespace

void StoryboardManager::registerScene(StoryboardName storyboard, SceneIdentifier scene, Factory factory)
{
    sceneFactories()[{storyboard, scene}] = std::move(factory);
}

void StoryboardManager::unregisterScene(StoryboardName storyboard, SceneIdentifier scene)
{
    sceneFactories().erase({storyboard, scene});
}

QObject* StoryboardManager::instantiate(StoryboardName storyboard, SceneIdentifier scene)
{
    auto& factories = sceneFactories();
    auto it = factories.find({storyboard, scene});
    // An empty factory counts as missing, since calling an empty std::function throws.
    if (it == factories.end() || !it->second) {
        Logger::shared().logError("instantiateController: no scene " + rawValue(scene).toStdString() + " in storyboard " +
                                      rawValue(storyboard).toStdString(),
                                  LogCategory::default_);
        return nullptr;
    }
    return it->second();
}

WindowController* StoryboardManager::instantiateWindowController(StoryboardName storyboard, SceneIdentifier scene)
{
    // The cast needs the full WindowController type, which the header only declares.
    return instantiateController<WindowController>(storyboard, scene);
}

}  // namespace quiven
