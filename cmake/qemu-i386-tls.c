/* Preloaded into 32-bit Wine processes that qemu-i386 emulates (cmake/wine-run.sh builds it).

   qemu's user-mode emulation keeps one descriptor table (GDT) for all threads of a process, so
   the thread-local-storage descriptor that each thread installs with set_thread_area is shared:
   the last thread to install it wins, and any other thread that reloads %gs (glibc's TLS) or %fs
   (Wine's TEB) afterwards gets that thread's base. 32-bit Wine reloads both in every signal
   handler and on every return from a system call. This library gives each thread descriptors of
   its own in the process's local descriptor table (LDT), which qemu emulates correctly:
   - %gs: each thread switches to an LDT entry with its own TLS base before it runs anything else;
     pthread_create briefly puts the caller back on the shared entry, with its own base and with
     signals blocked, because glibc takes the new thread's entry number from the caller's %gs;
   - %fs: Wine's set_thread_area call fails, and %fs starts as the null selector (qemu starts it as
     the data segment), so Wine gives each thread's TEB an LDT entry of its own, above the first
     512 it leaves to libc.
   Built with clang for i386 without a C library's headers; it calls the kernel's interface
   directly where glibc would check or translate. */

typedef unsigned int u32;
typedef unsigned long long u64;

extern void *dlsym(void *handle, const char *name);
extern int *__errno_location(void);
extern void *malloc(unsigned int size);
extern void free(void *pointer);
extern int pthread_key_create(u32 *key, void (*destructor)(void *));
extern int pthread_setspecific(u32 key, const void *value);

#define RTLD_NEXT ((void *)-1l)
#define NR_modify_ldt 123
#define NR_rt_sigprocmask 175
#define NR_set_thread_area 243
#define SIG_BLOCK 0
#define SIG_SETMASK 2
#define ENOSYS 38
#define EAGAIN 11
/* The LDT entries this library hands out for %gs; Wine takes those from 512 on for %fs. */
#define GS_SLOTS 512

struct user_desc
{
    u32 entry_number;
    u32 base_addr;
    u32 limit;
    u32 seg_32bit : 1;
    u32 contents : 2;
    u32 read_exec_only : 1;
    u32 limit_in_pages : 1;
    u32 seg_not_present : 1;
    u32 useable : 1;
};

static long kernel_call(long number, long a, long b, long c, long d)
{
    long result;
    /* %ebx may hold the GOT pointer: swapped in and out around the call. */
    __asm__ volatile("xchgl %%ebx, %%edi\n\t"
                     "int $0x80\n\t"
                     "xchgl %%ebx, %%edi"
                     : "=a"(result)
                     : "0"(number), "D"(a), "c"(b), "d"(c), "S"(d)
                     : "memory");
    return result;
}

static unsigned short read_gs(void)
{
    unsigned short selector;
    __asm__ volatile("movw %%gs, %0" : "=r"(selector));
    return selector;
}

static void load_gs(unsigned short selector)
{
    __asm__ volatile("movw %0, %%gs" : : "r"(selector) : "memory");
}

/* glibc's thread control block starts with a pointer to itself, the base of %gs. */
static u32 tls_base(void)
{
    u32 base;
    __asm__ volatile("movl %%gs:0, %0" : "=r"(base));
    return base;
}

static void descriptor(struct user_desc *d, u32 entry, u32 base)
{
    d->entry_number = entry;
    d->base_addr = base;
    d->limit = 0xfffff;
    d->seg_32bit = 1;
    d->contents = 0;
    d->read_exec_only = 0;
    d->limit_in_pages = 1;
    d->seg_not_present = 0;
    d->useable = 1;
}

static volatile int lock_word;

static void lock(void)
{
    while (__atomic_exchange_n(&lock_word, 1, __ATOMIC_ACQUIRE))
    {
        __asm__ volatile("pause");
    }
}

static void unlock(void)
{
    __atomic_store_n(&lock_word, 0, __ATOMIC_RELEASE);
}

static u32 used[GS_SLOTS / 32];
static u32 slot_key;
static u32 shared_entry;

static int take_slot(void)
{
    int slot = -1;
    lock();
    for (int i = 0; i < GS_SLOTS && slot < 0; ++i)
    {
        if (!(used[i / 32] & (1u << (i % 32))))
        {
            used[i / 32] |= 1u << (i % 32);
            slot = i;
        }
    }
    unlock();
    return slot;
}

static void release_slot(void *value)
{
    const int slot = (int)(long)value - 1;
    lock();
    used[slot / 32] &= ~(1u << (slot % 32));
    unlock();
}

/* Moves this thread's %gs to an LDT entry of its own; where none is free it stays shared. */
static void own_gs(void)
{
    const int slot = take_slot();
    if (slot < 0)
    {
        return;
    }
    struct user_desc d;
    descriptor(&d, (u32)slot, tls_base());
    /* modify_ldt 0x11: write an entry, in the current format. */
    if (kernel_call(NR_modify_ldt, 0x11, (long)&d, sizeof d, 0) != 0)
    {
        release_slot((void *)(long)(slot + 1));
        return;
    }
    load_gs((unsigned short)((slot << 3) | 7));
    pthread_setspecific(slot_key, (void *)(long)(slot + 1));
}

__attribute__((constructor)) static void start(void)
{
    shared_entry = read_gs() >> 3;
    pthread_key_create(&slot_key, release_slot);
    own_gs();
    __asm__ volatile("movw %w0, %%fs" : : "r"(0));
}

long syscall(long number, long a1, long a2, long a3, long a4, long a5, long a6)
{
    typedef long (*syscall_fn)(long, long, long, long, long, long, long);
    static syscall_fn next;
    if (number == NR_set_thread_area)
    {
        *__errno_location() = ENOSYS;
        return -1;
    }
    if (!next)
    {
        next = (syscall_fn)dlsym(RTLD_NEXT, "syscall");
    }
    return next(number, a1, a2, a3, a4, a5, a6);
}

struct thread_start
{
    void *(*function)(void *);
    void *argument;
    u64 mask;
};

static void *thread_entry(void *pointer)
{
    struct thread_start start = *(struct thread_start *)pointer;
    free(pointer);
    own_gs();
    kernel_call(NR_rt_sigprocmask, SIG_SETMASK, (long)&start.mask, 0, sizeof start.mask);
    return start.function(start.argument);
}

int pthread_create(void *thread, const void *attributes, void *(*function)(void *), void *argument)
{
    typedef int (*create_fn)(void *, const void *, void *(*)(void *), void *);
    static create_fn next;
    if (!next)
    {
        next = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
    }
    struct thread_start *start = malloc(sizeof *start);
    if (!start)
    {
        return EAGAIN;
    }
    start->function = function;
    start->argument = argument;

    /* No signal handler may run (and reload %gs on its return) while %gs is the shared entry;
       the new thread starts with everything blocked and restores the caller's mask. */
    u64 all = ~0ull;
    u64 mask = 0;
    kernel_call(NR_rt_sigprocmask, SIG_BLOCK, (long)&all, (long)&mask, sizeof all);
    start->mask = mask;
    lock();
    const unsigned short own = read_gs();
    struct user_desc d;
    descriptor(&d, shared_entry, tls_base());
    kernel_call(NR_set_thread_area, (long)&d, 0, 0, 0);
    load_gs((unsigned short)((shared_entry << 3) | 3));
    const int result = next(thread, attributes, thread_entry, start);
    load_gs(own);
    unlock();
    if (result != 0)
    {
        free(start);
    }
    kernel_call(NR_rt_sigprocmask, SIG_SETMASK, (long)&mask, 0, sizeof mask);
    return result;
}
