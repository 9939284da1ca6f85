// The interpreter state: one global record in three parts.
//
// The object-holding fields from thread.dict_locals through vm.vfs_mount_table
// are contiguous: the collector scans them as one root range.
#pragma once

#include "py/nlr.h"
#include "py/obj.h"

struct vt_vfs_mount_t;

// One area of the collected heap (36 bytes).
struct vt_state_mem_area_t {
    vt_state_mem_area_t *next;
    byte *gc_alloc_table_start;
    size_t gc_alloc_table_byte_len;
    byte *gc_finaliser_table_start;
    byte *gc_collect_table_start;
    byte *gc_pool_start;
    byte *gc_pool_end;
    size_t gc_last_free_atb_index;
    size_t gc_last_used_block;
};
static_assert(sizeof(vt_state_mem_area_t) == 36);

struct vt_state_mem_t {
    vt_state_mem_area_t area;  // the first area
    int gc_stack_overflow;
    size_t gc_block_stack[VT_GC_MARK_STACK_SIZE];
    vt_state_mem_area_t *gc_area_stack[VT_GC_MARK_STACK_SIZE];
    uint16_t gc_auto_collect_enabled;
    vt_state_mem_area_t *gc_last_free_area;
};

struct vt_state_thread_t {
    char *stack_top;
    size_t stack_limit;
    byte *pystack_start;
    byte *pystack_end;
    byte *pystack_cur;
    uint16_t gc_lock_depth;  // bit 0: a collection runs; explicit locks count in steps of 2

    // ---- start of the root range ----
    vt_obj_dict_t *dict_locals;
    vt_obj_dict_t *dict_globals;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *nlr_jump_callback_top;
    volatile vt_obj_t vt_pending_exception;  // written from other contexts
    vt_obj_t stop_iteration_arg;
    vt_obj_t warnings_action;
};

struct vt_state_vm_t {
    const qstr_pool_t *last_pool;
    void *m_tracked_head;

    vt_obj_traceback_t vt_emergency_traceback_obj;
    size_t vt_emergency_traceback_data[3];
    vt_obj_exception_t vt_emergency_exception_obj;
    vt_obj_exception_t vt_kbd_exception;
    vt_obj_exception_t vt_reload_exception;
    vt_obj_exception_t vt_generator_exit_obj;  // reused by every generator close()

    vt_obj_dict_t vt_loaded_modules_dict;
    vt_obj_dict_t dict_main;
    vt_obj_dict_t *vt_module_builtins_override_dict;
    vt_obj_t cwd_path;
    const char *readline_hist[VT_READLINE_HIST_SIZE];
    vt_obj_list_t vt_sys_argv_obj;
    vt_obj_t sys_mutable[1];  // sys.path
    vt_obj_t wifi_monitor_singleton;
    vt_vfs_mount_t *vfs_cur;
    vt_vfs_mount_t *vfs_mount_table;
    // ---- end of the root range ----

    char *qstr_last_chunk;
    size_t qstr_last_alloc;
    size_t qstr_last_used;
    vt_int_t vt_optimise_value;
};

struct vt_state_ctx_t {
    vt_state_thread_t thread;
    vt_state_vm_t vm;
    vt_state_mem_t mem;
};

extern vt_state_ctx_t vt_state_ctx;

#define VT_STATE_VM(x) (vt_state_ctx.vm.x)
#define VT_STATE_MEM(x) (vt_state_ctx.mem.x)
#define VT_STATE_THREAD(x) (vt_state_ctx.thread.x)
#define VT_STATE_MAIN_THREAD(x) (vt_state_ctx.thread.x)

// Sys mutable slots.
enum { VT_SYS_MUTABLE_PATH = 0 };

// The root range of the collector.
inline void **vt_state_root_start() { return reinterpret_cast<void **>(&vt_state_ctx.thread.dict_locals); }
inline void **vt_state_root_end() { return reinterpret_cast<void **>(&vt_state_ctx.vm.vfs_mount_table + 1); }
