// The two hook lists: singly linked through the static records, appended at the tail.
#include "supervisor/shared/hooks.h"

namespace {

struct hook_list_t {
    supervisor_hook_t *head;
    supervisor_hook_t *tail;
};

hook_list_t gc_root_hooks;
hook_list_t background_hooks;

void hook_list_add(hook_list_t *list, supervisor_hook_t *hook) {
    if (hook->registered) {
        return;
    }
    hook->registered = true;
    hook->next = nullptr;
    if (list->tail != nullptr) {
        list->tail->next = hook;
    } else {
        list->head = hook;
    }
    list->tail = hook;
}

void hook_list_run(const hook_list_t *list) {
    // A hook may register another one: it is appended and runs in this same pass.
    for (supervisor_hook_t *hook = list->head; hook != nullptr; hook = hook->next) {
        hook->fun();
    }
}

}  // namespace

void supervisor_add_gc_root_hook(supervisor_hook_t *hook) { hook_list_add(&gc_root_hooks, hook); }
void supervisor_add_background_hook(supervisor_hook_t *hook) { hook_list_add(&background_hooks, hook); }

void supervisor_run_gc_root_hooks() { hook_list_run(&gc_root_hooks); }
void supervisor_run_background_hooks() { hook_list_run(&background_hooks); }
