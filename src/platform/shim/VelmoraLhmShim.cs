// The managed half of the sensor bridge: runs inside the .NET runtime that
// native code hosts in its own process, drives LibreHardwareMonitorLib and
// hands the whole sensor tree over in one frame per poll. The frame layout
// and the exchange are described in platform/lhm_shim_protocol.hpp; keep the
// two in step.
//
// The library is reached only by reflection (with compiled accessors, so a
// poll costs no reflection), so this assembly builds and loads without it.
// No exception ever leaves a function that native code calls.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Linq.Expressions;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;

namespace Velmora.LhmShim
{
    public static class Bridge
    {
        const uint Magic = 0x4D484C56;  // "VLHM"
        const int Version = 1;
        const int ExchangeSize = 48;    // bytes: four u32, four function pointers

        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        delegate int OpenFn(IntPtr dir, int dirSize, int kernel, IntPtr buf, int capacity);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        delegate int CopyFn(IntPtr buf, int capacity);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        delegate void CloseFn();

        // Held for the life of the process: native code keeps their pointers.
        static OpenFn openFn;
        static CopyFn pollFn;
        static CopyFn againFn;
        static CloseFn closeFn;

        static readonly object gate = new object();
        static readonly FrameWriter frame = new FrameWriter();
        static Session session;
        static string searchDir;
        static bool resolverAdded;

        // Entry run by the host: the argument is the decimal address of the exchange.
        public static int Start(string exchange)
        {
            try
            {
                long address;
                if (!long.TryParse(exchange, NumberStyles.None, CultureInfo.InvariantCulture, out address) || address == 0)
                    return 1;
                IntPtr p = new IntPtr(address);
                if ((uint)Marshal.ReadInt32(p, 0) != Magic || Marshal.ReadInt32(p, 4) != Version ||
                    Marshal.ReadInt32(p, 8) < ExchangeSize)
                    return 2;
                lock (gate)
                {
                    if (openFn == null)
                    {
                        openFn = Open;
                        pollFn = Poll;
                        againFn = Again;
                        closeFn = Close;
                    }
                }
                Marshal.WriteIntPtr(p, 16, Marshal.GetFunctionPointerForDelegate(openFn));
                Marshal.WriteIntPtr(p, 24, Marshal.GetFunctionPointerForDelegate(pollFn));
                Marshal.WriteIntPtr(p, 32, Marshal.GetFunctionPointerForDelegate(againFn));
                Marshal.WriteIntPtr(p, 40, Marshal.GetFunctionPointerForDelegate(closeFn));
                return 0;
            }
            catch
            {
                return 3;
            }
        }

        static int Open(IntPtr dir, int dirSize, int kernel, IntPtr buf, int capacity)
        {
            lock (gate)
            {
                try
                {
                    CloseSession();
                    byte[] bytes = new byte[dirSize];
                    Marshal.Copy(dir, bytes, 0, dirSize);
                    string folder = Encoding.UTF8.GetString(bytes);
                    session = Session.Open(LoadLibrary(folder), kernel != 0);
                    frame.Opened();
                }
                catch (Exception e)
                {
                    CloseSession();
                    frame.Failure(MessageOf(e));
                }
                return frame.CopyTo(buf, capacity);
            }
        }

        static int Poll(IntPtr buf, int capacity)
        {
            lock (gate)
            {
                try
                {
                    if (session == null) frame.Failure("the sensor library is not open");
                    else session.Poll(frame);
                }
                catch (Exception e)
                {
                    frame.Failure(MessageOf(e));
                }
                return frame.CopyTo(buf, capacity);
            }
        }

        static int Again(IntPtr buf, int capacity)
        {
            lock (gate)
            {
                try { return frame.CopyTo(buf, capacity); }
                catch { return 0; }
            }
        }

        static void Close()
        {
            lock (gate)
            {
                try { CloseSession(); }
                catch { }
            }
        }

        static void CloseSession()
        {
            Session s = session;
            session = null;
            if (s != null) s.Close();
        }

        static string MessageOf(Exception e)
        {
            while (e is TargetInvocationException && e.InnerException != null) e = e.InnerException;
            return string.IsNullOrEmpty(e.Message) ? e.GetType().FullName : e.Message;
        }

        // The library first, with its folder as the place to resolve its
        // dependencies from; then the two helpers it may need, when present.
        // UnsafeLoadFrom: a library unpacked from a downloaded archive carries
        // the download mark, which plain LoadFrom refuses on .NET Framework 4.
        static Assembly LoadLibrary(string folder)
        {
            searchDir = folder;
            if (!resolverAdded)
            {
                AppDomain.CurrentDomain.AssemblyResolve += Resolve;
                resolverAdded = true;
            }
            Assembly library = Assembly.UnsafeLoadFrom(Path.Combine(folder, "LibreHardwareMonitorLib.dll"));
            foreach (string helper in new[] { "HidSharp.dll", "System.CodeDom.dll" })
            {
                string path = Path.Combine(folder, helper);
                if (!File.Exists(path)) continue;
                try { Assembly.UnsafeLoadFrom(path); }
                catch { }
            }
            return library;
        }

        static Assembly Resolve(object sender, ResolveEventArgs args)
        {
            try
            {
                string dir = searchDir;
                if (dir == null) return null;
                string path = Path.Combine(dir, new AssemblyName(args.Name).Name + ".dll");
                return File.Exists(path) ? Assembly.UnsafeLoadFrom(path) : null;
            }
            catch
            {
                return null;
            }
        }
    }

    // One opened Computer and the compiled accessors of the library's types.
    sealed class Session
    {
        const int MaxDepth = 8;  // levels of hardware items the frame carries

        object computer;
        MethodInfo close;
        Func<object, IEnumerable> hardwareOf;
        Func<object, int> kindOf;
        Func<object, string> hardwareName;
        Func<object, IEnumerable> subHardwareOf;
        Func<object, IEnumerable> sensorsOf;
        Action<object> update;
        Func<object, string> sensorName;
        Func<object, int> sensorTypeOf;
        Func<object, double?> valueOf;
        Dictionary<int, byte> kindCodes;
        Dictionary<int, byte> typeCodes;

        public static Session Open(Assembly library, bool kernel)
        {
            const string ns = "LibreHardwareMonitor.Hardware.";
            Type computerType = library.GetType(ns + "Computer", true);
            Type hardware = library.GetType(ns + "IHardware", true);
            Type sensor = library.GetType(ns + "ISensor", true);

            var s = new Session();
            s.hardwareOf = Getter<IEnumerable>(computerType, "Hardware");
            s.kindOf = Getter<int>(hardware, "HardwareType");
            s.hardwareName = Getter<string>(hardware, "Name");
            s.subHardwareOf = Getter<IEnumerable>(hardware, "SubHardware");
            s.sensorsOf = Getter<IEnumerable>(hardware, "Sensors");
            s.update = Caller(hardware, "Update");
            s.sensorName = Getter<string>(sensor, "Name");
            s.sensorTypeOf = Getter<int>(sensor, "SensorType");
            s.valueOf = Getter<double?>(sensor, "Value");
            s.kindCodes = Codes(FindProperty(hardware, "HardwareType").PropertyType, KindCode);
            s.typeCodes = Codes(FindProperty(sensor, "SensorType").PropertyType, SensorCode);
            s.close = computerType.GetMethod("Close", Type.EmptyTypes);

            object computer = Activator.CreateInstance(computerType);
            s.computer = computer;
            try
            {
                // Without the kernel driver the CPU and board are not read at all.
                Set(computerType, computer, "IsCpuEnabled", kernel);
                Set(computerType, computer, "IsGpuEnabled", true);
                Set(computerType, computer, "IsMemoryEnabled", true);
                Set(computerType, computer, "IsMotherboardEnabled", kernel);
                Set(computerType, computer, "IsControllerEnabled", false);
                Set(computerType, computer, "IsNetworkEnabled", false);
                Set(computerType, computer, "IsStorageEnabled", true);
                MethodInfo open = computerType.GetMethod("Open", Type.EmptyTypes);
                if (open == null) throw new MissingMethodException("Computer", "Open");
                open.Invoke(computer, null);
            }
            catch
            {
                s.Close();
                throw;
            }
            return s;
        }

        public void Close()
        {
            object c = computer;
            computer = null;
            if (c == null || close == null) return;
            try { close.Invoke(c, null); }
            catch { }
        }

        public void Poll(FrameWriter frame)
        {
            foreach (object hw in hardwareOf(computer))
            {
                update(hw);
                IEnumerable subs = subHardwareOf(hw);
                if (subs == null) continue;
                foreach (object sub in subs) update(sub);
            }
            frame.BeginTree();
            WriteItems(frame, hardwareOf(computer), 0);
            frame.End();
        }

        void WriteItems(FrameWriter frame, IEnumerable items, int depth)
        {
            int countAt = frame.Reserve16();
            int count = 0;
            if (items != null && depth < MaxDepth)
            {
                foreach (object hw in items)
                {
                    if (count == 0xFFFF) break;
                    ++count;
                    byte kind;
                    frame.U8(kindCodes.TryGetValue(kindOf(hw), out kind) ? kind : (byte)7);
                    frame.Str(hardwareName(hw));
                    int sensorsAt = frame.Reserve16();
                    int sensors = 0;
                    IEnumerable list = sensorsOf(hw);
                    if (list != null)
                    {
                        foreach (object sensor in list)
                        {
                            if (sensors == 0xFFFF) break;
                            ++sensors;
                            byte type;
                            frame.Str(sensorName(sensor));
                            frame.U8(typeCodes.TryGetValue(sensorTypeOf(sensor), out type) ? type : (byte)7);
                            double? v = valueOf(sensor);
                            frame.U8(v.HasValue ? (byte)1 : (byte)0);
                            if (v.HasValue) frame.F64(v.Value);
                        }
                    }
                    frame.Patch16(sensorsAt, sensors);
                    WriteItems(frame, subHardwareOf(hw), depth + 1);
                }
            }
            frame.Patch16(countAt, count);
        }

        // Our codes for the library's kinds. A board's Super-I/O and embedded
        // controller chips carry its temperatures, so they count as the board.
        static byte KindCode(string name)
        {
            switch (name)
            {
                case "Cpu": return 0;
                case "Motherboard": case "SuperIO": case "EmbeddedController": return 1;
                case "Memory": return 2;
                case "Storage": return 3;
                case "GpuNvidia": return 4;
                case "GpuAmd": case "GpuAti": return 5;
                case "GpuIntel": return 6;
                default: return 7;
            }
        }

        static byte SensorCode(string name)
        {
            switch (name)
            {
                case "Temperature": return 0;
                case "Load": return 1;
                case "SmallData": return 2;
                case "Data": return 3;
                case "Throughput": return 4;
                case "Clock": return 5;
                case "Power": return 6;
                default: return 7;
            }
        }

        // By member name, so that the library's numbering never matters.
        static Dictionary<int, byte> Codes(Type enumType, Func<string, byte> code)
        {
            var map = new Dictionary<int, byte>();
            foreach (string name in Enum.GetNames(enumType))
                map[Convert.ToInt32(Enum.Parse(enumType, name), CultureInfo.InvariantCulture)] = code(name);
            return map;
        }

        static void Set(Type type, object target, string name, bool value)
        {
            PropertyInfo p = type.GetProperty(name);
            if (p == null || !p.CanWrite)
            {
                // An older library without the option reads nothing of that kind anyway.
                if (!value) return;
                throw new MissingMemberException("Computer", name);
            }
            p.SetValue(target, value, null);
        }

        // Interface properties are declared on the interface or one it extends.
        static PropertyInfo FindProperty(Type type, string name)
        {
            PropertyInfo p = type.GetProperty(name);
            if (p != null) return p;
            foreach (Type i in type.GetInterfaces())
            {
                p = i.GetProperty(name);
                if (p != null) return p;
            }
            throw new MissingMemberException(type.Name, name);
        }

        static Func<object, T> Getter<T>(Type type, string name)
        {
            PropertyInfo p = FindProperty(type, name);
            ParameterExpression target = Expression.Parameter(typeof(object), "target");
            Expression read = Expression.Property(Expression.Convert(target, p.DeclaringType), p);
            return Expression.Lambda<Func<object, T>>(Expression.Convert(read, typeof(T)), target).Compile();
        }

        static Action<object> Caller(Type type, string name)
        {
            MethodInfo m = type.GetMethod(name, Type.EmptyTypes);
            if (m == null)
            {
                foreach (Type i in type.GetInterfaces())
                {
                    m = i.GetMethod(name, Type.EmptyTypes);
                    if (m != null) break;
                }
            }
            if (m == null) throw new MissingMethodException(type.Name, name);
            ParameterExpression target = Expression.Parameter(typeof(object), "target");
            return Expression.Lambda<Action<object>>(Expression.Call(Expression.Convert(target, m.DeclaringType), m), target)
                .Compile();
        }
    }

    // Builds one reply frame in a reused buffer.
    sealed class FrameWriter
    {
        const int HeaderSize = 12;
        const int MaxString = 0xFFFF;  // bytes
        byte[] buf = new byte[16 * 1024];
        int length;

        void Begin(byte kind)
        {
            length = 0;
            U8(0x56); U8(0x4C); U8(0x48); U8(0x4D);  // "VLHM"
            U8(1);
            U8(kind);
            U8(0); U8(0);
            U8(0); U8(0); U8(0); U8(0);  // body length, set by End
        }

        public void Opened() { Begin(1); End(); }
        public void BeginTree() { Begin(2); }

        public void Failure(string message)
        {
            Begin(3);
            Str(message);
            End();
        }

        public void End()
        {
            int body = length - HeaderSize;
            for (int i = 0; i < 4; ++i) buf[8 + i] = (byte)(body >> (8 * i));
        }

        public int CopyTo(IntPtr dest, int capacity)
        {
            if (length <= capacity && dest != IntPtr.Zero) Marshal.Copy(buf, 0, dest, length);
            return length;
        }

        void Room(int n)
        {
            if (length + n <= buf.Length) return;
            int size = buf.Length;
            while (size < length + n) size *= 2;
            Array.Resize(ref buf, size);
        }

        public void U8(byte v)
        {
            Room(1);
            buf[length++] = v;
        }

        public int Reserve16()
        {
            Room(2);
            int at = length;
            length += 2;
            return at;
        }

        public void Patch16(int at, int v)
        {
            buf[at] = (byte)v;
            buf[at + 1] = (byte)(v >> 8);
        }

        public void F64(double v)
        {
            long bits = BitConverter.DoubleToInt64Bits(v);
            Room(8);
            for (int i = 0; i < 8; ++i) buf[length++] = (byte)(bits >> (8 * i));
        }

        public void Str(string s)
        {
            if (s == null) s = "";
            int n = Encoding.UTF8.GetByteCount(s);
            if (n > MaxString)
            {
                byte[] all = Encoding.UTF8.GetBytes(s);
                n = MaxString;
                while (n > 0 && (all[n] & 0xC0) == 0x80) --n;  // never cut inside a character
                Room(2 + n);
                Patch16(length, n);
                Array.Copy(all, 0, buf, length + 2, n);
                length += 2 + n;
                return;
            }
            Room(2 + n);
            Patch16(length, n);
            Encoding.UTF8.GetBytes(s, 0, s.Length, buf, length + 2);
            length += 2 + n;
        }
    }
}
